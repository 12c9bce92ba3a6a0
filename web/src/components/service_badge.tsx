import { sources, type SourceId } from "../state/core/sources";
import { HardDriveIcon, LayersIcon } from "./icons";
import { serviceMarks } from "./service_marks";

export function ServiceBadge({ source }: { source: SourceId }) {
  const s = sources[source];
  let mark;
  if (source === "ym") mark = <img src="/yandex-music.svg" width={21} height={21} alt="" />;
  else if (source === "vl") mark = <img src="/mark.svg" width={20} height={20} alt="" />;
  else if (source === "local") mark = <HardDriveIcon size={18} />;
  else mark = serviceMarks[source]?.() ?? <LayersIcon size={18} />;
  return (
    <span class="service" style={{ color: s.color }} title={s.name}>
      {mark}
    </span>
  );
}
