// An address as a CSS url() value: quoted, with quotes, backslashes and line
// breaks escaped, so an outside address cannot end the value early.
export function cssURL(address: string): string {
  const escaped = address
    .replace(/[\\"]/g, "\\$&")
    .replace(/\r\n|[\n\r\f]/g, (brk) => (brk === "\f" ? "\\c " : brk === "\r" ? "\\d " : "\\a "));
  return `url("${escaped}")`;
}
