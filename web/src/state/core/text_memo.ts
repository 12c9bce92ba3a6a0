// Pictures are data URLs of up to two million characters that every render and
// every prefs write would otherwise encode again: a few recent encodings of
// long texts are kept, keyed by the text itself.
export function textMemo(encode: (text: string) => string, kept = 8): (text: string) => string {
  const done = new Map<string, string>();
  return (text) => {
    let written = done.get(text);
    if (written === undefined) {
      written = encode(text);
      if (done.size >= kept) done.clear();
      done.set(text, written);
    }
    return written;
  };
}
