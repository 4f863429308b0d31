"""The browse page in Debian's headless Chromium (selenium, chromium-driver)
against the real gca browse on archives written by the real gca. Every
step waits for a state of the page, never for a time.

Screenshots of the page are written to $BROWSE_SCREENSHOTS (the README's
come from here: BROWSE_SCREENSHOTS=docs), else beside the build."""
import base64
import os
import shutil
from pathlib import Path

import pytest

from browse_support import (PASSPHRASE, Browse, bmp, cat, create, damage, gif, png, random_bytes,
                            text_bytes, wav, write_tree)

try:
    import selenium  # noqa: F401
except ImportError as missing:  # the package lists of scripts/ensure-packages.sh hold it
    raise ImportError("python3-selenium is not installed (make deps-native installs it)") from missing
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WAIT = 60  # seconds: a loaded machine is slow, a broken page never gets there
MANY = 10000
SJIS_TEXT = "ゲームの説明\n主人公は森の奥で古い地図を見つけた。\n表示のテスト：ソ、表、能\n"
COLOURS = [(220, 60, 50), (40, 160, 90), (50, 110, 220), (240, 180, 40), (150, 80, 200), (30, 170, 180)]


@pytest.fixture(scope="module")
def driver(tmp_path_factory):
    downloads = tmp_path_factory.mktemp("downloads")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1440,900", "--lang=en-US", "--no-first-run",
                     "--disable-background-networking", "--autoplay-policy=no-user-gesture-required"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                              "download.prompt_for_download": False})
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                            {"behavior": "allow", "downloadPath": str(downloads)})
    browser.downloads = downloads
    yield browser
    browser.quit()


def encoded_image(driver, kind, width, height):
    """A JPEG or WebP made by the browser's own encoder from a canvas drawing."""
    driver.get("about:blank")
    url = driver.execute_script("""
        const canvas = document.createElement('canvas');
        canvas.width = arguments[1]; canvas.height = arguments[2];
        const c = canvas.getContext('2d');
        const g = c.createLinearGradient(0, 0, canvas.width, canvas.height);
        g.addColorStop(0, '#f4a261'); g.addColorStop(1, '#2a9d8f');
        c.fillStyle = g; c.fillRect(0, 0, canvas.width, canvas.height);
        c.fillStyle = '#fff'; c.beginPath();
        c.arc(canvas.width / 2, canvas.height / 2, canvas.height / 4, 0, 7); c.fill();
        return canvas.toDataURL(arguments[0], 0.9);""", kind, width, height)
    assert url.startswith("data:" + kind), url[:40]
    return base64.b64decode(url.split(",", 1)[1])


@pytest.fixture(scope="module")
def archives(driver, tmp_path_factory):
    root = tmp_path_factory.mktemp("page")
    files = {
        "images/red.png": png(64, 48, COLOURS[0]),
        "images/green.bmp": bmp(40, 30, COLOURS[1]),
        "images/blue.gif": gif(32, 24, COLOURS[2]),
        "images/photo.jpg": encoded_image(driver, "image/jpeg", 160, 120),
        "images/sunset.webp": encoded_image(driver, "image/webp", 90, 60),
        "sound/tone.wav": wav(1.0),
        "テキスト/説明.txt": SJIS_TEXT.encode("cp932"),
        "テキスト/readme-utf8.txt": "UTF-8 のテキスト\n".encode("utf-8"),
        "data/blob.bin": random_bytes(100000, 7),
        "broken/bad.txt": text_bytes(30000, 8),
        "broken/ok.txt": b"this one reads\n",
    }
    tiles = [png(24, 24, colour) for colour in COLOURS]
    for i in range(MANY):
        files[f"many/tile{i:05d}.png"] = tiles[i % len(tiles)]
    write_tree(root / "src", files)
    archive = create(root / "fixture.gca", root / "src")
    damage(archive, "broken/bad.txt")
    env = dict(os.environ, GCA_PASSPHRASE=PASSPHRASE)
    write_tree(root / "secret", {"秘密/note.txt": "暗号化されたメモ\n".encode("cp932")})
    enciphered = create(root / "secret.gca", root / "secret", "--encrypt", env=env)
    return archive, enciphered, files, env


@pytest.fixture(scope="module")
def site(archives):
    archive = archives[0]
    browse = Browse(archive)
    yield browse
    assert browse.stop() == 0


def wait(driver, condition, message):
    return WebDriverWait(driver, WAIT, poll_frequency=0.05).until(condition, message)


def screenshot(driver, name):
    folder = Path(os.environ.get("BROWSE_SCREENSHOTS", "browse-screenshots"))
    folder.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(folder / name))


def open_page(driver, browse, folder=""):
    driver.get("about:blank")  # a new page even where only the #folder differs
    driver.get(browse.url + ("#" + folder if folder else ""))
    wait(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-state") == "ready",
         "the page never became ready")
    wait(driver, lambda d: d.execute_script("return state.folder") == folder, "the folder did not open")


def view_names(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#view .item .name')].map(n => n.textContent)")


def open_folder(driver, name):
    """Opens a folder of the current one through its tree entry."""
    label = wait(driver, lambda d: next((n for n in d.find_elements(By.CSS_SELECTOR, "#tree .node > .label")
                                         if n.find_element(By.CLASS_NAME, "name").text == name), None),
                 f"no tree entry {name}")
    label.click()
    wait(driver, lambda d: d.execute_script("return document.body.dataset.state") == "ready"
         and d.execute_script("return state.listing.name") == name, f"{name} did not open")


def show(driver, name):
    """Clicks the file in the view and waits for its preview to settle."""
    row = next(r for r in driver.find_elements(By.CSS_SELECTOR, "#view .item")
               if r.find_element(By.CLASS_NAME, "name").text == name)
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", row)
    row.click()
    return wait_preview(driver)


def wait_preview(driver):
    pane = driver.find_element(By.ID, "preview")
    wait(driver, lambda d: pane.get_attribute("data-kind") not in ("loading", "none"), "no preview")
    return pane


def test_header_and_tree(driver, site, archives):
    open_page(driver, site)
    assert driver.find_element(By.ID, "archive-name").text == "fixture.gca"
    facts = driver.find_element(By.ID, "facts").text
    assert "GCA0" in facts and f"members {len(archives[2]):,}" in facts
    tree = {n.find_element(By.CLASS_NAME, "name").text: n.find_element(By.CLASS_NAME, "count").text
            for n in driver.find_elements(By.CSS_SELECTOR, "#tree .node .node > .label")}
    assert set(tree) == {"broken", "data", "images", "many", "sound", "テキスト"}
    assert tree["many"].startswith(f"{MANY:,} · ") and tree["images"].startswith("5 · ")
    assert view_names(driver) == ["broken", "data", "images", "many", "sound", "テキスト"]


def test_image_previews_show_the_pixel_size(driver, site):
    open_page(driver, site, "images")
    sizes = {"red.png": "64 × 48", "green.bmp": "40 × 30", "blue.gif": "32 × 24",
             "photo.jpg": "160 × 120", "sunset.webp": "90 × 60"}
    for name, size in sizes.items():
        pane = show(driver, name)
        assert pane.get_attribute("data-kind") == "image", name
        assert pane.find_element(By.CLASS_NAME, "pixel-size").text == size + " px"
    driver.find_element(By.ID, "view-grid").click()
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#view .item[data-thumb=done]")) == 5,
         "the grid made no thumbnail of each format")
    show(driver, "photo.jpg")
    screenshot(driver, "browse-grid.png")
    driver.find_element(By.ID, "view-list").click()


def test_sound_plays_in_an_audio_player(driver, site):
    open_page(driver, site, "sound")
    pane = show(driver, "tone.wav")
    assert pane.get_attribute("data-kind") == "audio"
    duration = wait(driver, lambda d: d.execute_script(
        "const a = document.querySelector('#preview audio'); return a.readyState >= 1 && a.duration"),
        "the audio player read no duration")
    assert abs(duration - 1.0) < 0.01
    # Seeking asks the server for a range of the member.
    driver.execute_script("document.querySelector('#preview audio').currentTime = 0.75")
    wait(driver, lambda d: d.execute_script(
        "const a = document.querySelector('#preview audio'); return !a.seeking && a.readyState >= 2"),
        "the player did not seek")


def test_shift_jis_text_and_the_encoding_switch(driver, site):
    open_page(driver, site, "%E3%83%86%E3%82%AD%E3%82%B9%E3%83%88")
    assert view_names(driver) == ["readme-utf8.txt", "説明.txt"]
    pane = show(driver, "説明.txt")
    assert pane.get_attribute("data-kind") == "text"
    text = driver.find_element(By.ID, "text")
    assert text.get_attribute("textContent") == SJIS_TEXT
    screenshot(driver, "browse-text.png")
    Select(driver.find_element(By.ID, "encoding")).select_by_value("utf-8")
    wait(driver, lambda d: text.get_attribute("data-encoding") == "utf-8", "no switch to UTF-8")
    assert "\ufffd" in text.get_attribute("textContent")
    show(driver, "readme-utf8.txt")  # the choice stays
    assert driver.find_element(By.ID, "text").get_attribute("textContent") == "UTF-8 のテキスト\n"
    Select(driver.find_element(By.ID, "encoding")).select_by_value("shift_jis")


def test_other_bytes_in_a_hex_view_with_a_ruler(driver, site, archives):
    open_page(driver, site, "data")
    pane = show(driver, "blob.bin")
    assert pane.get_attribute("data-kind") == "hex"
    lines = driver.find_element(By.ID, "hex").get_attribute("textContent").split("\n")
    ruler = driver.find_element(By.CSS_SELECTOR, "#hex .ruler").text
    assert ruler.startswith("offset    00 01 02") and ruler.endswith("0f  0123456789abcdef")
    reference = cat(archives[0], "data/blob.bin")
    first = lines[0][len(ruler):] if lines[0].startswith(ruler) else lines[1]
    assert first.startswith("00000000  " + " ".join(f"{b:02x}" for b in reference[:16]))
    assert lines[-1].startswith(f"{65536 - 16:08x}  ")  # the first 64 KiB
    assert "the first 64 KiB of 98 KiB" in pane.text
    screenshot(driver, "browse-hex.png")


def test_a_damaged_member_says_so_and_the_rest_stays_usable(driver, site):
    open_page(driver, site, "broken")
    pane = show(driver, "bad.txt")
    assert pane.get_attribute("data-kind") == "damaged"
    assert pane.find_element(By.CLASS_NAME, "damaged").text.startswith("damaged: ")
    screenshot(driver, "browse-damaged.png")
    pane = show(driver, "ok.txt")
    assert pane.get_attribute("data-kind") == "text"
    assert driver.find_element(By.ID, "text").text == "this one reads"


def test_download_gives_the_bytes_of_gca_cat(driver, site, archives):
    open_page(driver, site, "data")
    show(driver, "blob.bin")
    for old in driver.downloads.iterdir():
        old.unlink()
    driver.find_element(By.ID, "download-member").click()
    target = driver.downloads / "blob.bin"
    wait(driver, lambda d: target.exists() and not any(p.suffix == ".crdownload" for p in driver.downloads.iterdir()),
         "the download did not finish")
    assert target.read_bytes() == cat(archives[0], "data/blob.bin")


def test_keyboard_moves_opens_and_goes_up(driver, site):
    open_page(driver, site)
    body = driver.find_element(By.TAG_NAME, "body")
    selected = lambda: driver.execute_script("return state.items[state.selected].entry.name")
    assert selected() == "broken"
    body.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    wait(driver, lambda d: selected() == "images", "the arrows did not move")
    body.send_keys(Keys.ARROW_UP)
    wait(driver, lambda d: selected() == "data", "the arrows did not move up")
    body.send_keys(Keys.ARROW_DOWN, Keys.ENTER)
    wait(driver, lambda d: d.execute_script("return state.folder") == "images", "Enter did not open")
    wait(driver, lambda d: d.execute_script("return document.body.dataset.state") == "ready", "not listed")
    body.send_keys(Keys.END, Keys.ENTER)  # the last file: sunset.webp
    assert wait_preview(driver).get_attribute("data-kind") == "image"
    assert driver.find_element(By.CSS_SELECTOR, "#preview h2").text == "sunset.webp"
    body.send_keys(Keys.BACKSPACE)
    wait(driver, lambda d: d.execute_script("return state.folder") == "", "Backspace did not go up")
    wait(driver, lambda d: selected() == "images", "going up did not select the folder left")


def test_filter_uses_gcas_patterns_in_the_server(driver, site):
    open_page(driver, site)
    box = driver.find_element(By.ID, "filter")
    def matches(text):
        box.clear()
        box.send_keys(text)
        wait(driver, lambda d: d.execute_script("return state.filter") == text
             and d.execute_script("return document.body.dataset.state") == "ready", "no filter")
        return view_names(driver)
    assert matches("**/*.wav") == ["sound/tone.wav"]
    assert matches("*.wav") == []  # '*' stops at '/', as in gca list
    assert matches("images/*.[pg]??") == ["images/blue.gif", "images/red.png"]
    assert matches("説明") == ["テキスト/説明.txt"]
    assert matches("**/tile0999?.png") == [f"many/tile0999{i}.png" for i in range(10)]
    box.send_keys(Keys.ESCAPE)
    wait(driver, lambda d: d.execute_script("return state.filter") == "" and len(view_names(d)) == 6,
         "Escape did not clear the filter")


def test_thumbnail_grid_of_10000_members_loads_lazily(driver, site):
    open_page(driver, site, "many")
    assert driver.execute_script("return state.items.length") == MANY
    # Only the rows in sight and around them are drawn.
    assert 20 < len(driver.find_elements(By.CSS_SELECTOR, "#view .item")) < 200
    driver.find_element(By.ID, "view-grid").click()
    wait(driver, lambda d: d.execute_script("return window.gcaTimings.thumbnailsDone !== undefined"),
         "the first screen of thumbnails was not made")
    made = driver.execute_script("return thumbnails.made")
    assert 20 <= made < 500  # what is in sight, not all ten thousand
    assert driver.execute_script("""
        const canvas = document.querySelector('#view .item[data-thumb=done] canvas');
        const pixel = canvas.getContext('2d').getImageData(2, 20, 1, 1).data;
        return [pixel[0], pixel[1], pixel[2]];""") == list(COLOURS[0])
    screenshot(driver, "browse-many.png")
    driver.execute_script("const v = document.getElementById('view'); v.scrollTop = v.scrollHeight")
    last = f"tile{MANY - 1:05d}.png"
    wait(driver, lambda d: d.execute_script(
        "return document.querySelector('#view .item[data-index=\"' + (state.items.length - 1) + '\"]')"
        "?.dataset.thumb") == "done", "scrolling to the end made no thumbnail there")
    assert driver.execute_script("return state.items[state.items.length - 1].entry.name") == last
    assert driver.execute_script("return thumbnails.made") < made + 500
    driver.find_element(By.ID, "view-list").click()


def test_list_view_screenshot(driver, site):
    open_page(driver, site, "images")
    show(driver, "photo.jpg")
    driver.execute_script("window.scrollTo(0, 0)")
    screenshot(driver, "browse-list.png")


def test_an_enciphered_archive_opens_with_the_passphrase(driver, archives):
    _, enciphered, _, env = archives
    browse = Browse(enciphered, env=env)
    try:
        open_page(driver, browse, "%E7%A7%98%E5%AF%86")
        assert "encrypted" in driver.find_element(By.ID, "facts").text
        pane = show(driver, "note.txt")
        assert pane.get_attribute("data-kind") == "text"
        assert driver.find_element(By.ID, "text").text == "暗号化されたメモ"
    finally:
        assert browse.stop() == 0
