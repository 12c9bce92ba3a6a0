import "../styles/overlay.css";

// The overlay window's card; the main window fills it once playback exists.
export function OverlayCard() {
  return (
    <div class="overlayCard" style={{ opacity: 0.9, borderRadius: 0 }}>
      <b>Vellomar</b>
    </div>
  );
}
