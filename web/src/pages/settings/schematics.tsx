import type { ComponentChildren } from "preact";
import { palettes, radii } from "../../state/core/appearance";

// Small drawings of what each option looks like, in the current colours.

const ink = "var(--fg)";
const faint = "var(--line-strong)";

function Frame({
  children,
  fill = "var(--bg)",
  label,
}: {
  children?: ComponentChildren;
  fill?: string;
  label?: string;
}) {
  return (
    <svg
      class="schematic"
      viewBox="0 0 120 72"
      aria-hidden={label ? undefined : "true"}
      role={label ? "img" : undefined}
      aria-label={label}
    >
      <rect x="0.5" y="0.5" width="119" height="71" rx="8" fill={fill} stroke={faint} />
      {children}
    </svg>
  );
}

const lines = (x: number, y: number, widths: readonly number[], anchor: "start" | "middle" = "start") =>
  widths.map((w, i) => (
    <rect
      key={i}
      x={anchor === "middle" ? x - w / 2 : x}
      y={y + i * 8}
      width={w}
      height="4"
      rx="2"
      fill={i === 0 ? ink : faint}
    />
  ));

export function PaletteDrawing({ index }: { index: number }) {
  const p = palettes[index];
  return (
    <Frame fill={p.bg}>
      {index === 0 && (
        <>
          <defs>
            <linearGradient id="trackTone" x1="0" x2="1" y1="0" y2="1">
              <stop offset="0" stop-color="#6a4dff" stop-opacity="0.7" />
              <stop offset="1" stop-color="#ff7a59" stop-opacity="0.5" />
            </linearGradient>
          </defs>
          <rect x="0.5" y="0.5" width="119" height="71" rx="8" fill="url(#trackTone)" />
        </>
      )}
      <rect x="12" y="12" width="96" height="48" rx="6" fill={p.panel || "#ffffff0d"} />
      <rect x="20" y="22" width="24" height="24" rx="4" fill="#ffffff22" />
      <rect x="52" y="26" width="40" height="5" rx="2.5" fill={p.accent} />
      <rect x="52" y="36" width="26" height="4" rx="2" fill={p.activeTone || p.accent} />
    </Frame>
  );
}

export function NavStyleDrawing({ index }: { index: number }) {
  const icons = [14, 26, 38, 50];
  return (
    <Frame>
      {index === 0 && <rect x="1" y="1" width="20" height="70" rx="7" fill="var(--panel)" />}
      {index === 2 && <rect x="5" y="8" width="14" height="56" rx="7" fill="var(--soft)" stroke={faint} />}
      {icons.map((y) =>
        index === 1 ? (
          <circle key={y} cx="11" cy={y + 2} r="5" fill="var(--soft)" stroke={faint} />
        ) : (
          <rect key={y} x="8" y={y} width="6" height="5" rx="1.5" fill={ink} />
        ),
      )}
      {lines(32, 18, [48, 70, 60])}
    </Frame>
  );
}

export function PlayerDrawing({ index }: { index: number }) {
  if (index === 1)
    return (
      <Frame>
        <circle cx="34" cy="36" r="22" fill={faint} />
        <circle cx="34" cy="36" r="4" fill="#111" />
        {lines(66, 26, [40, 28, 34])}
      </Frame>
    );
  if (index === 2)
    return (
      <Frame>
        <rect x="42" y="8" width="36" height="36" rx="5" fill={faint} />
        {lines(60, 50, [44, 30], "middle")}
      </Frame>
    );
  return (
    <Frame>
      <rect x="12" y="14" width="44" height="44" rx="5" fill={faint} />
      {lines(66, 26, [40, 28, 34])}
    </Frame>
  );
}

export function VisualDrawing({ index }: { index: number }) {
  const bars = [6, 10, 4, 12, 8, 5, 11, 7];
  const barRow = (x: number, base: number) =>
    bars.map((h, i) => <rect key={i} x={x + i * 5} y={base - h} width="3" height={h} rx="1" fill={ink} />);
  return (
    <Frame>
      <rect x="12" y="12" width="40" height="40" rx="5" fill={faint} />
      {index === 2 && barRow(13, 50)}
      {lines(62, 16, [40, 26])}
      {index === 1 && barRow(62, 48)}
      <rect x="62" y="54" width="46" height="3" rx="1.5" fill={ink} />
    </Frame>
  );
}

export function SeekDrawing({ index }: { index: number }) {
  const height = [5, 2, 10][index];
  return (
    <Frame>
      <rect x="14" y={36 - height / 2} width="92" height={height} rx={height / 2} fill={faint} />
      <rect x="14" y={36 - height / 2} width="52" height={height} rx={height / 2} fill={ink} />
      <circle cx="66" cy="36" r={index === 2 ? 7 : 5} fill={ink} />
    </Frame>
  );
}

export function QueueViewDrawing({ index }: { index: number }) {
  const step = index === 1 ? 20 : 13;
  return (
    <Frame>
      {[0, 1, 2, 3].map((i) => {
        const y = 10 + i * step;
        if (y > 56) return null;
        return (
          <g key={i}>
            <rect x="12" y={y} width="10" height="10" rx="2" fill={faint} />
            <rect x="28" y={y + 3} width={60 - i * 6} height="4" rx="2" fill={ink} />
          </g>
        );
      })}
    </Frame>
  );
}

export function MiniDrawing({ index }: { index: number }) {
  const width = index === 1 ? 80 : 96;
  const x = 60 - width / 2;
  const rx = index === 0 ? 4 : index === 2 ? 9 : 7;
  return (
    <Frame>
      <rect x={x} y="48" width={width} height="16" rx={rx} fill="var(--panel)" stroke={faint} />
      <rect x={x + 4} y="51" width="10" height="10" rx="2" fill={faint} />
      <rect x={x + 18} y="54" width="30" height="4" rx="2" fill={ink} />
    </Frame>
  );
}

export function FillDrawing({ index }: { index: number }) {
  const fill = index === 0 ? "var(--panel)" : index === 1 ? "#7a6a9a" : "#b04dff";
  return (
    <Frame>
      <rect
        x="14"
        y="24"
        width="92"
        height="24"
        rx="8"
        fill={fill}
        opacity={index === 0 ? 1 : index === 1 ? 0.45 : 0.8}
        stroke={faint}
      />
      <rect x="19" y="28" width="16" height="16" rx="3" fill={faint} />
      <rect x="40" y="33" width="36" height="5" rx="2.5" fill={ink} />
    </Frame>
  );
}

export function ProgressDrawing({ index }: { index: number }) {
  return (
    <Frame>
      <rect x="14" y="24" width="92" height="24" rx="8" fill="var(--panel)" stroke={faint} />
      {index === 1 && <rect x="14" y="24" width="52" height="24" rx="8" fill={faint} />}
      {index === 0 && <rect x="14" y="45" width="52" height="3" fill="var(--accent)" />}
      {index === 2 && (
        <circle cx="27" cy="36" r="10" fill="none" stroke={ink} stroke-width="2" stroke-dasharray="40 63" />
      )}
      <rect x="21" y="30" width="12" height="12" rx="3" fill={faint} />
      <rect x="42" y="33" width="36" height="5" rx="2.5" fill={ink} />
    </Frame>
  );
}

export function OverlayDrawing({ index }: { index: number }) {
  return (
    <Frame fill="var(--soft)">
      {index === 0 && <path d="M40 36h40" stroke={faint} stroke-width="3" stroke-linecap="round" />}
      {index === 1 && <rect x="8" y="8" width="104" height="56" rx="6" fill="#000000aa" />}
      {index === 2 && <rect x="30" y="10" width="60" height="16" rx="8" fill="#000000cc" />}
      {index === 3 && <rect x="70" y="10" width="42" height="18" rx="3" fill="#000000cc" />}
      {index > 0 && (
        <rect
          x={index === 3 ? 74 : index === 2 ? 36 : 50}
          y={index === 1 ? 28 : 14}
          width={index === 1 ? 20 : 8}
          height={index === 1 ? 20 : 8}
          rx="2"
          fill="#ffffff55"
        />
      )}
    </Frame>
  );
}

// A small window with five tiles drawn with the chosen corner radius.
export function RadiusDrawing({ radius, buttons }: { radius: number; buttons?: number }) {
  const r = radii[radius] / 3;
  return (
    <svg class="schematic wide" viewBox="0 0 240 72" aria-hidden="true">
      <rect x="0.5" y="0.5" width="239" height="71" rx={Math.max(r, 2)} fill="var(--bg)" stroke={faint} />
      {buttons !== undefined &&
        (buttons === 2 ? (
          <g>
            {["#fe5e56", "#febd2e", "#31bd48"].map((colour, i) => (
              <circle key={colour} cx={12 + i * 10} cy="10" r="3.5" fill={colour} />
            ))}
          </g>
        ) : (
          <g stroke={ink} stroke-width="1.4" fill="none">
            <path d="M196 10h8" />
            <rect x="210" y="6" width="8" height="8" rx="1" />
            <path d="M224 6l8 8M232 6l-8 8" />
          </g>
        ))}
      {[0, 1, 2, 3, 4].map((i) => (
        <rect key={i} x={14 + i * 44} y="24" width="36" height="36" rx={r} fill={i === 0 ? ink : faint} />
      ))}
    </svg>
  );
}

export const edgeTitles = ["Сверху", "Снизу", "Слева", "Справа"];

// Edge icons: a window with a bar along the named edge.
export function EdgeIcon({ edge }: { edge: number }) {
  const bar = [
    { x: 3, y: 3, w: 18, h: 4 },
    { x: 3, y: 17, w: 18, h: 4 },
    { x: 3, y: 3, w: 4, h: 18 },
    { x: 17, y: 3, w: 4, h: 18 },
  ][edge];
  return (
    <svg width="22" height="22" viewBox="0 0 24 24" aria-hidden="true">
      <rect x="3" y="3" width="18" height="18" rx="3" fill="none" stroke="currentColor" stroke-width="1.6" />
      <rect x={bar.x} y={bar.y} width={bar.w} height={bar.h} rx="1.5" fill="currentColor" />
    </svg>
  );
}

export function AlignIcon({ align }: { align: number }) {
  const widths = [14, 10, 16];
  return (
    <svg width="22" height="22" viewBox="0 0 24 24" aria-hidden="true">
      {widths.map((w, i) => {
        const x = align === 0 ? 4 : align === 1 ? 12 - w / 2 : 20 - w;
        return <rect key={i} x={x} y={6 + i * 5} width={w} height="2" rx="1" fill="currentColor" />;
      })}
    </svg>
  );
}
