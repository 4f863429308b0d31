"""gca browse's HTTP API without a browser: the real program on archives
made by the real writer, its answers compared with gca cat."""
import concurrent.futures
import http.client
import io
import os
import random
import shutil
import signal
import subprocess
import tarfile
import time
import urllib.parse

import pytest

from browse_support import (PASSPHRASE, Browse, cat, create, damage, random_bytes, text_bytes,
                            write_tree)

BLOCK = 64 * 1024
# A name longer than a tar header holds, and not ASCII: a pax header's.
LONG = "long/" + "長い名前" * 10 + "-" + "x" * 90 + ".txt"


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    root = tmp_path_factory.mktemp("api")
    files = {
        "coded.txt": text_bytes(5 * BLOCK + 1234, 1),   # six coded blocks
        "random.bin": random_bytes(3 * BLOCK + 7, 2),   # blocks stored as they are
        "empty.txt": b"",
        "docs/表紙.txt": "表紙のテキスト\n".encode("cp932"),
        "docs/sub/deep.txt": text_bytes(3000, 3),
        "broken/bad.txt": text_bytes(20000, 4),
        "broken/good.txt": text_bytes(20000, 5),
        LONG: text_bytes(700, 6),
    }
    write_tree(root / "src", files)
    archive = create(root / "a.gca", root / "src", "--block-size", "64K")
    damage(archive, "broken/bad.txt")
    browse = Browse(archive)
    yield browse, archive, files
    assert browse.stop() == 0


def test_info_and_listing(site):
    browse, archive, files = site
    info = browse.json("/api/info")
    assert info["variant"] == "GCA0" and info["entries"] == len(files)
    assert info["unpacked_size"] == sum(map(len, files.values()))
    root = browse.json("/api/list?folder=")
    assert {f["name"] for f in root["subfolders"]} == {"broken", "docs", "long"}
    assert {f["name"] for f in root["entries"]} == {"coded.txt", "random.bin", "empty.txt"}
    assert root["files"] == len(files) and root["bytes"] == info["unpacked_size"]
    docs = next(f for f in root["subfolders"] if f["name"] == "docs")
    assert docs["files"] == 2 and docs["folders"] == 1
    listing = browse.json("/api/list?folder=" + docs["ref"])
    assert [e["name"] for e in listing["entries"]] == ["表紙.txt"]
    assert listing["entries"][0]["path"] == "docs/表紙.txt"
    assert "entries" not in browse.json("/api/list?folder=docs&folders=1")


def test_patterns_are_gcas(site):
    browse, _, _ = site
    def names(folder, pattern):
        listing = browse.json(f"/api/list?folder={folder}&pattern=" + urllib.parse.quote(pattern))
        return sorted(e["path"] for e in listing["entries"])
    assert names("", "*.txt") == ["coded.txt", "empty.txt"]  # '*' stops at '/'
    assert names("", "**/*.txt") == ["broken/bad.txt", "broken/good.txt", "coded.txt",
                                     "docs/sub/deep.txt", "docs/表紙.txt", "empty.txt", LONG]
    assert names("docs", "*.txt") == ["docs/表紙.txt"]  # relative to the folder
    assert names("", "docs") == ["docs/sub/deep.txt", "docs/表紙.txt"]  # a folder: all in it
    assert names("", "DEEP") == ["docs/sub/deep.txt"]  # plain text: names holding it
    assert names("", "[rc]*.bin") == ["random.bin"]


@pytest.mark.parametrize("name", ["coded.txt", "random.bin"])
def test_ranges_at_block_borders_match_gca_cat(site, name):
    browse, archive, _ = site
    reference = cat(archive, name)
    size = len(reference)
    cases = [(0, 0), (0, BLOCK - 1), (BLOCK - 1, BLOCK), (BLOCK, BLOCK), (BLOCK - 3, 2 * BLOCK + 3),
             (2 * BLOCK, None), (size - 1, None), (size - 10, size + 1000), (5, 3 * BLOCK)]
    for first, last in cases:
        status, headers, body = browse.member(name, first, last)
        end = size - 1 if last is None else min(last, size - 1)
        assert status == 206, (first, last)
        assert body == reference[first:end + 1], (first, last)
        assert headers["Content-Range"] == f"bytes {first}-{end}/{size}"
    status, headers, body = browse.request("/api/member/" + name, headers={"Range": "bytes=-100"})
    assert status == 206 and body == reference[-100:]
    status, headers, body = browse.member(name, size)
    assert status == 416 and headers["Content-Range"] == f"bytes */{size}"
    status, headers, body = browse.member(name)
    assert status == 200 and body == reference and headers["Accept-Ranges"] == "bytes"


def test_whole_members_and_download(site):
    browse, archive, files = site
    for name in ("empty.txt", "docs/表紙.txt", "docs/sub/deep.txt"):
        status, _, body = browse.member(name)
        assert status == 200 and body == files[name] == cat(archive, name)
    status, headers, _ = browse.request("/api/member/docs/" + urllib.parse.quote("表紙.txt") + "?download=1")
    assert status == 200
    assert headers["Content-Disposition"].endswith("filename*=UTF-8''" + urllib.parse.quote("表紙.txt"))


def test_token_is_required_on_every_request(site):
    browse, _, _ = site
    for path in ["/", "/static/browse.js", "/api/info", "/api/list?folder=", "/api/member/coded.txt",
                 "/api/tar?folder=docs"]:
        assert browse.request(path, token=False)[0] == 403, path
        wrong = path + ("&" if "?" in path else "?") + "token=" + "0" * len(browse.token)
        assert browse.request(wrong, token=False)[0] == 403, path
        assert browse.request(path + ("&" if "?" in path else "?") + "token=" + browse.token[:-1],
                              token=False)[0] == 403, path
        assert browse.request(path)[0] == 200, path


def test_host_header_must_name_this_machine(site):
    browse, _, _ = site
    port = browse.port
    for host in ["evil.example", f"evil.example:{port}", f"127.0.0.1.nip.io:{port}",
                 f"localhost:{port + 1}", f"127.0.0.1:{port}0", ""]:
        assert browse.request("/api/info", host=host)[0] == 403, host
    for host in [f"127.0.0.1:{port}", f"localhost:{port}", f"[::1]:{port}"]:
        assert browse.request("/api/info", host=host)[0] == 200, host


def test_only_get_and_head(site):
    browse, _, _ = site
    for method in ["POST", "PUT", "DELETE", "PATCH", "OPTIONS"]:
        status, headers, _ = browse.request("/api/member/coded.txt", method=method)
        assert status == 405 and headers["Allow"] == "GET, HEAD", method
    status, headers, body = browse.request("/api/member/coded.txt", method="HEAD")
    assert status == 200 and body == b""


def test_names_with_dot_dot_or_nul_are_refused(site):
    browse, _, _ = site
    for path in ["/api/member/../coded.txt", "/api/member/docs/../coded.txt", "/api/member/%2e%2e/a.gca",
                 "/api/member/coded.txt%00.png", "/api/member/docs//sub/deep.txt",
                 "/api/member/./coded.txt", "/api/list?folder=..", "/api/list?folder=docs%00",
                 "/api/list?folder=docs/../..", "/api/tar?folder=..", "/api/check/../a.gca",
                 "/api/member/"]:
        assert browse.request(path)[0] == 400, path
    for path in ["/api/member/docs", "/api/member/nothing", "/api/list?folder=coded.txt",
                 "/static/index.html", "/etc/passwd"]:
        assert browse.request(path)[0] == 404, path


def test_a_damaged_member_says_why_and_the_rest_reads(site):
    browse, archive, files = site
    status, _, body = browse.member("broken/bad.txt")
    assert status == 422 and b'"damaged"' in body and b"reason" in body
    check = browse.json("/api/check/broken/bad.txt")
    assert check["ok"] is False and check["reason"]
    assert browse.json("/api/check/broken/good.txt") == {"ok": True}
    status, _, body = browse.member("broken/good.txt")
    assert status == 200 and body == files["broken/good.txt"]


def test_tar_of_a_folder(site):
    browse, archive, files = site
    status, headers, body = browse.request("/api/tar?folder=docs")
    assert status == 200 and headers["Content-Type"] == "application/x-tar"
    with tarfile.open(fileobj=io.BytesIO(body)) as tar:
        got = {m.name: tar.extractfile(m).read() for m in tar.getmembers()}
    assert got == {"docs/表紙.txt": cat(archive, "docs/表紙.txt"),
                   "docs/sub/deep.txt": cat(archive, "docs/sub/deep.txt")}
    status, _, body = browse.request("/api/tar?folder=long")
    with tarfile.open(fileobj=io.BytesIO(body)) as tar:
        assert [(m.name, tar.extractfile(m).read()) for m in tar.getmembers()] == [(LONG, files[LONG])]
    with pytest.raises(http.client.IncompleteRead):  # a damaged member ends it unfinished
        browse.request("/api/tar?folder=broken")


def test_32_concurrent_clients_get_the_right_bytes(site):
    browse, archive, _ = site
    names = ["coded.txt", "random.bin", "docs/sub/deep.txt", "broken/good.txt"]
    reference = {name: cat(archive, name) for name in names}

    def client(seed):
        rng = random.Random(seed)
        mismatches = 0
        for _ in range(12):
            name = rng.choice(names)
            data = reference[name]
            first = rng.randrange(len(data))
            last = min(len(data) - 1, first + rng.choice([0, 100, BLOCK, 2 * BLOCK]))
            status, _, body = browse.member(name, first, last)
            mismatches += status != 206 or body != data[first:last + 1]
        return mismatches

    with concurrent.futures.ThreadPoolExecutor(32) as pool:
        assert sum(pool.map(client, range(32))) == 0


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_an_interrupt_stops_it_cleanly(tmp_path, sig):
    write_tree(tmp_path / "src", {"a.txt": b"a"})
    browse = Browse(create(tmp_path / "a.gca", tmp_path / "src"))
    assert browse.request("/api/member/a.txt")[2] == b"a"
    assert browse.stop(sig) == 0


def test_enciphered_archive_with_a_passphrase_from_the_environment(tmp_path):
    env = dict(os.environ, GCA_PASSPHRASE=PASSPHRASE)
    files = {"secret/画像.txt": text_bytes(100000, 9)}
    write_tree(tmp_path / "src", files)
    archive = create(tmp_path / "e.gca", tmp_path / "src", "--encrypt", env=env)
    browse = Browse(archive, env=env)
    try:
        assert browse.json("/api/info")["encrypted"] is True
        status, _, body = browse.member("secret/画像.txt", 1000, 70000)
        assert status == 206 and body == files["secret/画像.txt"][1000:70001]
    finally:
        assert browse.stop() == 0


def test_open_hands_the_url_to_xdg_open(tmp_path):
    write_tree(tmp_path / "src", {"a.txt": b"a"})
    archive = create(tmp_path / "a.gca", tmp_path / "src")
    bin_dir, opened = tmp_path / "bin", tmp_path / "opened"
    bin_dir.mkdir()
    (bin_dir / "xdg-open").write_text(f'#!/bin/sh\nprintf %s "$1" > "{opened}.part" && mv "{opened}.part" "{opened}"\n')
    (bin_dir / "xdg-open").chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    browse = Browse(archive, "--open", env=env)
    try:
        deadline = time.monotonic() + 60
        while not opened.exists():
            assert time.monotonic() < deadline, "xdg-open was not started within a minute"
            time.sleep(0.02)
        assert opened.read_text() == browse.url
    finally:
        assert browse.stop() == 0


def test_a_port_given_is_used_and_one_in_use_is_refused(tmp_path):
    write_tree(tmp_path / "src", {"a.txt": b"a"})
    archive = create(tmp_path / "a.gca", tmp_path / "src")
    first = Browse(archive)
    try:
        run = subprocess.run([os.environ.get("GCA_TOOL", "build/native/gca"), "browse", str(archive),
                              "--port", str(first.port)], capture_output=True, timeout=60)
        assert run.returncode == 2 and b"cannot listen here" in run.stderr
    finally:
        assert first.stop() == 0
    again = Browse(archive, "--port", str(first.port), "--bind", "127.0.0.1")
    try:
        assert again.port == first.port and again.token != first.token
        assert again.request("/api/member/a.txt")[2] == b"a"
    finally:
        assert again.stop() == 0


@pytest.mark.parametrize("options", [["--solid"], ["--format", "gca3"], ["--store"], ["--forward", "-1"]],
                         ids=["solid", "gca3", "stored", "forwarded"])
def test_other_kinds_of_archive_serve_the_same_ranges(tmp_path, options):
    files = {"a/coded.txt": text_bytes(3 * BLOCK + 99, 11), "b/random.bin": random_bytes(2 * BLOCK + 5, 12),
             "c.txt": b"small"}
    write_tree(tmp_path / "src", files)
    archive = create(tmp_path / "k.gca", tmp_path / "src", "--block-size", "64K", *options)
    browse = Browse(archive)
    try:
        for name, data in files.items():
            assert cat(archive, name) == data
            for first, last in [(0, None), (BLOCK - 1, BLOCK), (len(data) - 3, None), (1, 2 * BLOCK)]:
                status, _, body = browse.member(name, first, last)
                if first >= len(data):
                    assert status == 416
                    continue
                end = len(data) if last is None else min(last + 1, len(data))
                assert status == 206 and body == data[first:end], (name, first, last)
    finally:
        assert browse.stop() == 0


def test_an_enciphered_archive_needs_its_passphrase(tmp_path):
    env = dict(os.environ, GCA_PASSPHRASE=PASSPHRASE)
    write_tree(tmp_path / "src", {"secret.txt": b"hidden"})
    archive = create(tmp_path / "e.gca", tmp_path / "src", "--encrypt", env=env)
    gca_tool = os.environ.get("GCA_TOOL", "build/native/gca")
    bare = {k: v for k, v in os.environ.items() if k != "GCA_PASSPHRASE"}
    # No passphrase and no terminal to ask on: refused before anything is served.
    run = subprocess.run([gca_tool, "browse", str(archive)], capture_output=True, env=bare,
                         stdin=subprocess.DEVNULL, timeout=60)
    assert run.returncode == 2 and b"passphrase" in run.stderr and run.stdout == b""
    passphrase_file = tmp_path / "pass"
    passphrase_file.write_text(PASSPHRASE + "\n")
    browse = Browse(archive, "--passphrase-file", str(passphrase_file), env=bare)
    try:
        assert browse.member("secret.txt")[2] == b"hidden"
    finally:
        assert browse.stop() == 0


def test_gca_loads_no_http_library():
    # The server and its libraries belong to the browse program alone: every
    # other command starts without loading them.
    gca_tool = os.environ.get("GCA_TOOL", "build/native/gca")
    libraries = subprocess.run(["ldd", gca_tool], capture_output=True, text=True, check=True).stdout
    for library in ["httplib", "libssl", "libcrypto", "brotli"]:
        assert library not in libraries, libraries


def test_an_archive_named_like_an_option_reaches_the_browse_program(tmp_path):
    gca_tool = os.path.abspath(os.environ.get("GCA_TOOL", "build/native/gca"))
    run = subprocess.run([gca_tool, "browse", "--", "-missing.gca"], capture_output=True, cwd=tmp_path,
                         stdin=subprocess.DEVNULL, timeout=60)
    assert run.returncode == 2 and b"-missing.gca: no such file" in run.stderr, run.stderr


def test_without_the_browse_program_gca_says_so(tmp_path):
    write_tree(tmp_path / "src", {"a.txt": b"a"})
    archive = create(tmp_path / "a.gca", tmp_path / "src")
    alone = tmp_path / "bin" / "gca"
    alone.parent.mkdir()
    shutil.copy(os.environ.get("GCA_TOOL", "build/native/gca"), alone)
    run = subprocess.run([str(alone), "browse", str(archive)], capture_output=True, stdin=subprocess.DEVNULL,
                         timeout=60)
    assert run.returncode == 2 and run.stdout == b"", run
    assert b"gca browse needs the program gca-browse, which is not installed" in run.stderr, run.stderr
    assert str(tmp_path / "libexec" / "gca" / "gca-browse").encode() in run.stderr
    # The command line is gca's own: its help needs no program.
    usage = subprocess.run([str(alone), "browse", "--help"], capture_output=True, timeout=60)
    assert usage.returncode == 0 and b"Usage: gca browse" in usage.stdout


def test_a_signal_right_after_the_url_stops_the_server(tmp_path):
    # The signal may come before the server thread has begun to listen.
    write_tree(tmp_path / "src", {"a.txt": b"a"})
    archive = create(tmp_path / "a.gca", tmp_path / "src")
    for _ in range(20):
        assert Browse(archive).stop() == 0
