import { render } from "preact";
import "@fontsource-variable/inter";
import "@fontsource-variable/unbounded";
import "./styles/app.css";
import { Root } from "./app";
import { loadEndpoints } from "./api/client";
import { OverlayCard } from "./pages/overlay";

async function start(): Promise<void> {
  const root = document.getElementById("root")!;
  if (location.hash === "#overlay") {
    document.body.style.background = "transparent";
    render(<OverlayCard />, root);
    return;
  }
  try {
    await loadEndpoints();
  } catch (error) {
    render(<p>{error instanceof Error ? error.message : String(error)}</p>, root);
    return;
  }
  render(<Root />, root);
}

void start();
