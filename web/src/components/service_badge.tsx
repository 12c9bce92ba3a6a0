import { sources, ALL_SOURCES, CATALOG_SOURCE, DEVICE_SOURCE } from "../state/sources";
import { HardDriveIcon, LayersIcon } from "./icons";
import { serviceMarks } from "./service_marks";

export function ServiceBadge({ source }: { source: number }) {
  const s = sources[source] ?? sources[ALL_SOURCES];
  let mark;
  if (source === 3) mark = <img src="/yandex-music.svg" width={21} height={21} alt="" />;
  else if (source === CATALOG_SOURCE) mark = <img src="/mark.svg" width={20} height={20} alt="" />;
  else if (source === DEVICE_SOURCE) mark = <HardDriveIcon size={18} />;
  else mark = serviceMarks[source]?.() ?? <LayersIcon size={18} />;
  return (
    <span class="service" style={{ color: s.color }} title={s.name}>
      {mark}
    </span>
  );
}
