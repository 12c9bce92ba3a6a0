import type { ComponentChildren } from "preact";

export function IconButton(props: {
  label: string;
  children: ComponentChildren;
  onClick: (event: MouseEvent) => void;
  active?: boolean;
  disabled?: boolean;
  class?: string;
}) {
  const classes = ["icon", props.active ? "active" : "", props.class ?? ""].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      class={classes}
      title={props.label}
      aria-label={props.label}
      disabled={props.disabled ?? false}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
