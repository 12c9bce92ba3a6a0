import { pref } from "../state/core/prefs";
import { closeMain, minimise, toggleMaximise } from "../state/shell/window";
import { IconButton } from "./icon_button";
import { CloseIcon, MaximiseIcon, MinimiseIcon } from "./icons";

export function TitleBar() {
  return (
    <>
      <div class="drag" />
      <div class={"titlebar" + (pref("buttons") === 2 ? " mac" : "")}>
        <IconButton label="Свернуть" onClick={minimise}>
          <MinimiseIcon />
        </IconButton>
        <IconButton label="Развернуть" onClick={toggleMaximise}>
          <MaximiseIcon />
        </IconButton>
        <IconButton label="Закрыть" onClick={closeMain}>
          <CloseIcon size={16} />
        </IconButton>
      </div>
    </>
  );
}
