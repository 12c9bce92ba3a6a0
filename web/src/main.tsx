import "@fontsource-variable/inter";
import "@fontsource-variable/unbounded";
import "./styles/base.css";
import "./styles/controls.css";
import { startPage } from "./start";

void startPage(document.getElementById("root")!);
