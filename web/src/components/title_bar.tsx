import { host } from "../api/host";
import { pref } from "../state/prefs";
import { showToast, state } from "../state/ui_state";
import { IconButton } from "./icon_button";
import { CloseIcon, MaximiseIcon, MinimiseIcon } from "./icons";

function run(action: Promise<unknown> | undefined): void {
  action?.catch(showToast);
}

export function TitleBar() {
  const shell = host();
  const toggleMaximise = () => {
    if (shell) run(shell.window.toggleMaximize());
    else if (document.fullscreenElement) run(document.exitFullscreen());
    else run(document.documentElement.requestFullscreen?.());
  };
  const close = () => {
    if (!shell) window.close();
    else if (pref("tray") && state.name !== "") run(shell.window.hide());
    else run(shell.window.close());
  };
  return (
    <>
      <div class="drag" />
      <div class={"titlebar" + (pref("buttons") === 2 ? " mac" : "")}>
        <IconButton label="Свернуть" onClick={() => shell && run(shell.window.minimize())}>
          <MinimiseIcon />
        </IconButton>
        <IconButton label="Развернуть" onClick={toggleMaximise}>
          <MaximiseIcon />
        </IconButton>
        <IconButton label="Закрыть" onClick={close}>
          <CloseIcon size={16} />
        </IconButton>
      </div>
    </>
  );
}
