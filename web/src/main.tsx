import "@fontsource-variable/inter";
import "@fontsource-variable/unbounded";
import "./styles/app.css";
import { startPage } from "./start";

void startPage(document.getElementById("root")!);
