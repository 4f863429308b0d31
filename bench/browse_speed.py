#!/usr/bin/env python3
"""gca browse's figures: a 1 MiB member served over HTTP beside gca cat, and
in headless Chromium the time to the first paint of a folder of 10,000
members and to its first screen of thumbnails.

    bench/browse_speed.py [BUILD] [OUT]   (defaults build/native, build/bench)

Writes OUT/browse.md (also printed). RUNS (default 5) repetitions; medians."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/native").resolve()
OUT = Path(sys.argv[2] if len(sys.argv) > 2 else ROOT / "build/bench").resolve()
RUNS = int(os.environ.get("RUNS", "5"))
os.environ["GCA_TOOL"] = str(BUILD / "gca")
sys.path.insert(0, str(ROOT / "tests/browse"))

from browse_support import Browse, create, png, random_bytes, text_bytes, write_tree  # noqa: E402

MIB = 1 << 20


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def member_figures(folder):
    write_tree(folder / "src", {"coded.txt": text_bytes(MIB, 1), "random.bin": random_bytes(MIB, 2),
                                "large.txt": text_bytes(64 * MIB, 3)})
    archive = create(folder / "one.gca", folder / "src")
    rows = []
    for name in ("coded.txt", "random.bin", "large.txt"):
        def cat():
            subprocess.run([os.environ["GCA_TOOL"], "cat", str(archive), name], check=True,
                           stdout=subprocess.DEVNULL)
        cat_time = statistics.median(timed(cat) for _ in range(RUNS))
        cold, warm = [], []
        for _ in range(RUNS):
            browse = Browse(archive)
            try:
                def get():
                    status, _, body = browse.member(name)
                    assert status == 200 and len(body) == (64 * MIB if name == "large.txt" else MIB)
                cold.append(timed(get))
                warm.extend(timed(get) for _ in range(5))
            finally:
                browse.stop()
        rows.append((name, cat_time, statistics.median(cold), statistics.median(warm)))
    return rows


def page_figures(folder):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait

    tiles = [png(24, 24, (40 * i % 256, 90, 200 - 30 * i)) for i in range(6)]
    write_tree(folder / "many", {f"many/tile{i:05d}.png": tiles[i % 6] for i in range(10000)})
    archive = create(folder / "many.gca", folder / "many")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1440,900"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    browse = Browse(archive)
    figures = {"list": [], "grid": [], "thumbs": []}
    try:
        for view in ("list", "grid"):
            for _ in range(RUNS):
                driver.get("about:blank")
                driver.get(browse.url)
                driver.execute_script(f"localStorage.setItem('gca-view', '{view}')")
                driver.get("about:blank")
                driver.get(browse.url + "#many")
                key = "thumbnailsDone" if view == "grid" else "folderRendered"
                WebDriverWait(driver, 120, 0.02).until(
                    lambda d: d.execute_script(f"return window.gcaTimings.{key} !== undefined"
                                               " && state.items.length === 10000"))
                timings = driver.execute_script("return window.gcaTimings")
                figures[view].append(timings["folderRendered"])
                if view == "grid":
                    figures["thumbs"].append(timings["thumbnailsDone"])
        driver.execute_script("localStorage.removeItem('gca-view')")
    finally:
        browse.stop()
        driver.quit()
    return {key: statistics.median(values) for key, values in figures.items()}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temp:
        members = member_figures(Path(temp))
        try:
            import selenium  # noqa: F401
            browser = Path("/usr/bin/chromedriver").exists()
        except ImportError:
            browser = False
        page = page_figures(Path(temp)) if browser else None
    lines = ["## gca browse", "",
             f"Members of 1 MiB (and one of 64 MiB), median of {RUNS} runs: `gca cat` (a process that opens the archive"
             " and decodes on every core) beside one HTTP GET of the whole member from a running `gca browse`, first"
             " on a fresh server (the block decoded) and then again (from the block cache).", "",
             "| member | gca cat | served, first | served, again | first vs cat | again vs cat |",
             "|---|---|---|---|---|---|"]
    for name, cat, cold, warm in members:
        lines.append(f"| {name} | {cat * 1000:.1f} ms | {cold * 1000:.1f} ms | {warm * 1000:.1f} ms"
                     f" | {cat / cold:.2f}x | {cat / warm:.2f}x |")
    if page:
        lines += ["", f"The page in headless Chromium, a folder of 10,000 members (median of {RUNS}"
                  " loads, from the start of navigation):", "",
                  f"- folder painted, list view: {page['list']:.0f} ms",
                  f"- folder painted, thumbnail grid: {page['grid']:.0f} ms",
                  f"- first screen of thumbnails made: {page['thumbs']:.0f} ms"]
    text = "\n".join(lines) + "\n"
    (OUT / "browse.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
