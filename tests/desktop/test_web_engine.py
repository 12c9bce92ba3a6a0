"""What the interface needs of the client's web engine: room in local storage
for the prefs record with its pictures, color-mix(), CSS zoom and the packaged
variable fonts."""
import base64
import re
from pathlib import Path

WEB = Path(__file__).resolve().parents[2] / "web"


def record_budget():
    source = (WEB / "src" / "state" / "look" / "images.ts").read_text()
    return int(re.search(r"prefsRecordBudget = ([\d_]+);", source).group(1).replace("_", ""))


def test_engine_holds_what_the_interface_asks(start_client):
    client = start_client()
    client.wait_ready()
    fonts = WEB / "node_modules" / "@fontsource-variable"
    results = {}
    for name, path in [("inter", fonts / "inter" / "files" / "inter-latin-wght-normal.woff2"),
                       ("unbounded", fonts / "unbounded" / "files" / "unbounded-latin-wght-normal.woff2")]:
        font = "data:font/woff2;base64," + base64.b64encode(path.read_bytes()).decode()
        step = client.harness.run({"kind": "engine", "font": font}, timeout=60)
        assert step["ok"], step
        results[name] = step["value"]
    engine = results["inter"]
    print("web engine:", engine)

    # The store counts UTF-8 bytes here (a Cyrillic letter takes two), the unit
    # of the prefs record's budget, which stays well inside the origin's quota.
    quota = engine["quota"]
    assert abs(quota["ascii"] - 2 * quota["cyrillic"]) <= 8, quota
    assert record_budget() <= 0.6 * quota["ascii"], (record_budget(), quota)

    assert engine["mixSupported"]
    assert engine["mixed"] in ("rgb(128, 128, 128)", "rgb(127, 127, 127)", "color(srgb 0.5 0.5 0.5)"), engine["mixed"]
    # Zoom scales the content, not a size given in percent of the parent.
    assert engine["points"] == {"inner140": "inner", "inner160": "zoomed", "box190": "zoomed", "box230": "outside"}, engine
    for name, value in results.items():
        thin, regular, bold = value["fontWidths"]
        assert thin < regular < bold, (name, value["fontWidths"])
