const barCount = 36;
const bars = Array.from({ length: barCount }, (_, i) => ({
  animationDelay: `${(-0.12 * i).toFixed(2)}s`,
  animationDuration: `${(0.4 + ((13 * i) % 9) / 12).toFixed(4)}s`,
}));

// Bars that move while the player plays; they do not follow the audio.
export function Visualiser({ moving }: { moving: boolean }) {
  return (
    <div class={moving ? "visualiser moving" : "visualiser"} aria-hidden="true">
      {bars.map((style, i) => (
        <span key={i} style={style} />
      ))}
    </div>
  );
}
