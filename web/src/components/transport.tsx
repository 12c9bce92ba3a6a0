import { tr } from "../state/core/i18n";
import { playNext, playPrevious, togglePlay, toggleRepeat, toggleShuffle } from "../state/player/queue";
import { state } from "../state/core/ui_state";
import { IconButton } from "./icon_button";
import { NextIcon, PauseIcon, PlayIcon, PreviousIcon, RepeatIcon, ShuffleIcon, Spinner } from "./icons";

// Shuffle and repeat show only in the full form.
export function TransportControls({ full = false }: { full?: boolean }) {
  const playLabel = state.loading
    ? tr("Загрузка", "Loading")
    : state.playing
      ? tr("Пауза", "Pause")
      : tr("Играть", "Play");
  return (
    <div class={full ? "transport full" : "transport"}>
      {full && (
        <IconButton label={tr("Перемешать", "Shuffle")} active={state.shuffle} onClick={toggleShuffle}>
          <ShuffleIcon />
        </IconButton>
      )}
      <IconButton label={tr("Предыдущий", "Previous")} onClick={playPrevious}>
        <PreviousIcon />
      </IconButton>
      <IconButton label={playLabel} class="playButton" disabled={state.loading} onClick={togglePlay}>
        {state.loading ? <Spinner /> : state.playing ? <PauseIcon /> : <PlayIcon filled />}
      </IconButton>
      <IconButton label={tr("Следующий", "Next")} onClick={playNext}>
        <NextIcon />
      </IconButton>
      {full && (
        <IconButton label={tr("Повтор", "Repeat")} active={state.repeat} onClick={toggleRepeat}>
          <RepeatIcon />
        </IconButton>
      )}
    </div>
  );
}
