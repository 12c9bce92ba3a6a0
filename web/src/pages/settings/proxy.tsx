import type { JSX } from "preact";
import {
  BroadcastIcon,
  CloseIcon,
  GlobeIcon,
  KeyIcon,
  MonitorIcon,
  MusicIcon,
  SlidersIcon,
} from "../../components/icons";
import { pref, proxyMode } from "../../state/core/prefs";
import { writePref } from "../../state/shell/settings";
import { applyOwnProxy, ProxyModes, streamingAllowed } from "../../state/shell/transport";
import { Heading } from "./controls";
import { streamingNote } from "../../state/shell/system_name";

interface ModeView {
  name: string;
  description: (streaming: boolean) => string;
  icon: () => JSX.Element;
}

const modes: readonly ModeView[] = [
  { name: "Выключено", description: () => "Музыка идёт напрямую", icon: () => <CloseIcon size={20} /> },
  {
    name: "Обычный",
    description: () => "Системные настройки для каталога и аудио",
    icon: () => <MonitorIcon size={20} />,
  },
  {
    name: "Потоковый",
    description: (streaming) => (streaming ? "Deezer и SoundCloud через Франкфурт" : streamingNote()),
    icon: () => <BroadcastIcon size={20} />,
  },
  {
    name: "Свой прокси",
    description: () => "HTTP или HTTPS для каталога и аудио",
    icon: () => <SlidersIcon size={20} />,
  },
  { name: "Zapret", description: () => "Недоступно", icon: () => <KeyIcon size={20} /> },
];

// The own address: sent to the shell as typed, kept only once it is taken.
function OwnProxyForm() {
  const submit = (event: JSX.TargetedSubmitEvent<HTMLFormElement>) => {
    event.preventDefault();
    const field = event.currentTarget.elements.namedItem("address") as HTMLInputElement;
    void applyOwnProxy(field.value);
  };
  return (
    <form class="ownProxy" onSubmit={submit}>
      <input
        type="url"
        required
        name="address"
        data-pref="proxyURL"
        placeholder="http://host:port"
        aria-label="Адрес прокси"
        defaultValue={pref("proxyURL")}
      />
      <button type="submit" class="white pill">
        Применить
      </button>
    </form>
  );
}

export function ProxySection() {
  const streaming = streamingAllowed();
  const mode = proxyMode(streaming);
  return (
    <>
      <div class="route">
        <span>
          <MonitorIcon size={20} />
          Ваш компьютер
        </span>
        <b>
          <GlobeIcon size={20} />
          {modes[mode]?.name ?? "—"}
        </b>
        <span>
          <MusicIcon size={20} />
          Музыка
        </span>
      </div>
      <Heading>Режим прокси</Heading>
      <div class="modes" data-pref="proxy">
        {modes.map((view, i) => (
          <button
            type="button"
            key={view.name}
            class={i === mode ? "active" : ""}
            aria-pressed={i === mode}
            disabled={(i === ProxyModes.streaming && !streaming) || i === ProxyModes.zapret}
            onClick={() => writePref("proxy", i)}
          >
            <span class="rowIcon">{view.icon()}</span>
            <span class="texts">
              <b>{view.name}</b>
              <small class="muted">{view.description(streaming)}</small>
            </span>
          </button>
        ))}
      </div>
      {mode === ProxyModes.own && <OwnProxyForm />}
    </>
  );
}
