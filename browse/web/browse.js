// The gca browse page: a folder tree, a folder view (list or thumbnails) and
// a preview, over the server's JSON API. Every request carries the token of
// the page's own address. Names reach the page only through textContent.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const $ = (id) => document.getElementById(id);
const PREVIEW_BYTES = 64 * 1024;
const TEXT_BYTES = 1024 * 1024;
const THUMB_MAX_BYTES = 16 * 1024 * 1024;
const THUMB_SIZE = 112;
const THUMB_PARALLEL = 6;

const state = {
  info: null,
  folder: "",        // the ref of the folder shown
  listing: null,
  items: [],         // what the view shows: {kind: "folder"|"file", entry}
  selected: -1,
  view: localStorage.getItem("gca-view") || "list",
  filter: "",
  textEncoding: null,
  previewToken: 0,
};
window.gcaTimings = {};

function api(path, params) {
  const query = new URLSearchParams(params || {});
  query.set("token", token);
  return path + "?" + query.toString();
}
const memberUrl = (ref, params) => api("/api/member/" + ref, params);

async function getJson(path, params) {
  const response = await fetch(api(path, params));
  if (!response.ok) throw new Error((await response.json().catch(() => ({}))).error || response.statusText);
  return response.json();
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function humanSize(bytes) {
  if (bytes < 1024) return bytes + " B";
  const units = ["KiB", "MiB", "GiB", "TiB"];
  let value = bytes, unit = -1;
  do { value /= 1024; ++unit; } while (value >= 1024 && unit < units.length - 1);
  return (value < 10 ? value.toFixed(1) : Math.round(value)) + " " + units[unit];
}

const plural = (n, word) => n.toLocaleString("en") + " " + word + (n === 1 ? "" : "s");
const extension = (name) => { const dot = name.lastIndexOf("."); return dot < 0 ? "" : name.slice(dot + 1).toLowerCase(); };

const IMAGE_EXT = new Set(["png", "jpg", "jpeg", "gif", "bmp", "webp"]);
const AUDIO_EXT = new Set(["wav", "ogg", "oga", "mp3"]);
const TEXT_EXT = new Set(["txt", "text", "md", "csv", "tsv", "ini", "cfg", "conf", "log", "json", "xml", "htm",
  "html", "css", "js", "c", "h", "cpp", "hpp", "py", "lua", "ks", "tjs", "scn", "sh", "bat", "yaml", "yml", "toml"]);

function kindByName(name) {
  const ext = extension(name);
  if (IMAGE_EXT.has(ext)) return "image";
  if (AUDIO_EXT.has(ext)) return "audio";
  if (TEXT_EXT.has(ext)) return "text";
  return "other";
}

// The kind from the first bytes, which outweigh the name.
function kindByBytes(bytes, name) {
  const b = (i) => bytes[i];
  const ascii = (from, text) => [...text].every((c, i) => bytes[from + i] === c.charCodeAt(0));
  if (bytes.length >= 8 && b(0) === 0x89 && ascii(1, "PNG")) return "image";
  if (bytes.length >= 3 && b(0) === 0xFF && b(1) === 0xD8 && b(2) === 0xFF) return "image";
  if (ascii(0, "GIF8") || ascii(0, "BM")) return bytes.length > 26 ? "image" : kindByName(name);
  if (ascii(0, "RIFF") && ascii(8, "WEBP")) return "image";
  if (ascii(0, "RIFF") && ascii(8, "WAVE")) return "audio";
  if (ascii(0, "OggS") || ascii(0, "ID3")) return "audio";
  if (bytes.length >= 2 && b(0) === 0xFF && (b(1) & 0xE0) === 0xE0 && extension(name) === "mp3") return "audio";
  const byName = kindByName(name);
  if (byName !== "other") return byName;
  // Unknown names: text when the start holds no control bytes but line ends and tabs.
  const sample = bytes.subarray(0, 4096);
  if (sample.length === 0) return "text";
  for (const c of sample) if (c < 9 || (c > 13 && c < 32 && c !== 27) || c === 127) return "other";
  return "text";
}

// ---- The header ----

function showFacts(info) {
  $("archive-name").textContent = info.archive;
  document.title = info.archive + " — gca browse";
  const facts = $("facts");
  facts.replaceChildren();
  const add = (label, value) => {
    const fact = el("span", "fact");
    fact.append(label + " ", el("b", "", value));
    facts.append(fact);
  };
  add("", info.variant + (info.solid ? " solid" : ""));
  add("members", info.entries.toLocaleString("en"));
  add("unpacked", humanSize(info.unpacked_size));
  add("flags", info.archive_flag_names);
  if (info.forwarded) add("forwarded to", String(info.real_header_offset));
  add("header", info.header_size.toLocaleString("en") + " B");
  if (info.names_left_out) add("left out", String(info.names_left_out));
  facts.title = "header flags " + info.header_flags + " (" + info.header_flag_names + "), data area at " +
    info.data_area_start;
}

// ---- The folder tree ----

const treeNodes = new Map();  // ref -> element

function treeNode(folder, depth) {
  const node = el("div", "node");
  node.dataset.ref = folder.ref;
  const label = el("div", "label");
  label.style.setProperty("--depth", depth);
  const twisty = el("span", "twisty", folder.folders > 0 ? "▸" : "");
  label.append(twisty, el("span", "name", folder.ref === "" ? state.info.archive : folder.name),
    el("span", "count", folder.files.toLocaleString("en") + " · " + humanSize(folder.bytes)));
  label.title = (folder.path || "/") + "\n" + plural(folder.files, "file") + ", " + humanSize(folder.bytes);
  node.append(label);
  const children = el("div", "children");
  node.append(children);
  node._depth = depth;
  node._loaded = false;
  twisty.addEventListener("click", (event) => { event.stopPropagation(); toggleNode(node); });
  label.addEventListener("click", () => openFolder(folder.ref));
  treeNodes.set(folder.ref, node);
  return node;
}

async function expandNode(node) {
  const twisty = node.querySelector(":scope > .label > .twisty");
  if (!twisty.textContent) return;
  if (!node._loaded) {
    node._loaded = true;
    const listing = await getJson("/api/list", { folder: node.dataset.ref, folders: "1" });
    const children = node.querySelector(":scope > .children");
    for (const sub of listing.subfolders) children.append(treeNode(sub, node._depth + 1));
  }
  node.classList.add("open");
  node.querySelector(":scope > .children").hidden = false;
  twisty.textContent = "▾";
}

function toggleNode(node) {
  const children = node.querySelector(":scope > .children");
  if (node.classList.contains("open")) {
    node.classList.remove("open");
    children.hidden = true;
    node.querySelector(":scope > .label > .twisty").textContent = "▸";
  } else {
    expandNode(node);
  }
}

// Opens the tree down to the folder and marks it.
async function revealInTree(ref) {
  const parts = ref === "" ? [] : ref.split("/");
  let path = "";
  for (const part of ["", ...parts]) {
    path = part === "" ? "" : (path ? path + "/" + part : part);
    const node = treeNodes.get(path);
    if (!node) break;
    if (path !== ref) await expandNode(node);
  }
  for (const node of document.querySelectorAll("#tree .node.current")) node.classList.remove("current");
  const current = treeNodes.get(ref);
  if (current) {
    current.classList.add("current");
    current.querySelector(".label").scrollIntoView({ block: "nearest" });
  }
}

// ---- The folder view ----

function itemIcon(kind, name) {
  const icon = el("span", "icon " + kind, kind === "folder" ? "" : (extension(name) || "·").slice(0, 4));
  if (kind === "folder") icon.textContent = "▤";
  return icon;
}

// The view draws only the rows in sight (and a few screens around them), so
// a folder of any size costs what one screen costs. Rows and tiles have
// fixed sizes: a row's place follows from its index.
const ROW_HEIGHT = 30;
const TILE_WIDTH = 132;
const TILE_HEIGHT = 150;
const GAP = 10;
const PAD = 8;
const OVERSCAN_ROWS = 4;
const layout = { columns: 1, rowHeight: ROW_HEIGHT, width: 0, tile: 0 };
const rendered = new Map();  // item index -> its element

function measure() {
  const width = $("view").clientWidth - 2 * PAD;
  if (state.view === "grid") {
    layout.columns = Math.max(1, Math.floor((width + GAP) / (TILE_WIDTH + GAP)));
    layout.tile = (width - GAP * (layout.columns - 1)) / layout.columns;
    layout.rowHeight = TILE_HEIGHT + GAP;
  } else {
    layout.columns = 1;
    layout.tile = width;
    layout.rowHeight = ROW_HEIGHT;
  }
  layout.width = width;
}

function makeRow(index) {
  const item = state.items[index];
  const entry = item.entry;
  const kind = item.kind === "folder" ? "folder" : kindByName(entry.name);
  const row = el("div", "item");
  row.dataset.index = index;
  row.dataset.kind = kind;
  row.dataset.ref = entry.ref;
  row.setAttribute("role", "option");
  const name = el("span", "name", state.filter && item.kind === "file" ? entry.path : entry.name);
  name.title = entry.path;
  const thumb = el("div", "thumb");
  const cached = kind === "image" && state.view === "grid" ? thumbnails.cached(entry.ref) : null;
  if (cached) {
    thumb.append(cached.canvas());
    row.dataset.thumb = "done";
    row.title = cached.width + " × " + cached.height;
  } else {
    thumb.append(itemIcon(kind, entry.name));
  }
  row.append(itemIcon(kind, entry.name), thumb, name,
    el("span", "size", item.kind === "folder" ? plural(entry.files, "file") : humanSize(entry.size)),
    el("span", "type", item.kind === "folder" ? humanSize(entry.bytes) : (extension(entry.name) || "—")));
  if (index === state.selected) row.classList.add("selected");
  const line = Math.floor(index / layout.columns), column = index % layout.columns;
  row.style.top = line * layout.rowHeight + "px";
  row.style.left = PAD + column * (layout.tile + GAP) + "px";
  row.style.width = layout.tile + "px";
  return row;
}

function renderWindow() {
  const view = $("view");
  const lines = Math.ceil(state.items.length / layout.columns);
  const first = Math.max(0, Math.floor(view.scrollTop / layout.rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(lines - 1, Math.ceil((view.scrollTop + view.clientHeight) / layout.rowHeight) + OVERSCAN_ROWS);
  const from = first * layout.columns, to = Math.min(state.items.length, (last + 1) * layout.columns);
  for (const [index, row] of rendered) {
    if (index < from || index >= to) {
      row.remove();
      rendered.delete(index);
    }
  }
  const fragment = document.createDocumentFragment();
  for (let index = from; index < to; index++) {
    if (rendered.has(index)) continue;
    const row = makeRow(index);
    rendered.set(index, row);
    fragment.append(row);
  }
  view.querySelector(".spacer").append(fragment);
  if (state.view === "grid") {
    // Those in sight first, then those just around.
    const seenFrom = Math.floor(view.scrollTop / layout.rowHeight) * layout.columns;
    const order = [...rendered.keys()].sort((a, b) => (a < seenFrom) - (b < seenFrom) || a - b);
    thumbnails.want(order.map((index) => rendered.get(index))
      .filter((row) => row.dataset.kind === "image" && !row.dataset.thumb &&
        state.items[row.dataset.index].entry.size <= THUMB_MAX_BYTES));
  }
}

let windowFrame = 0;
function scheduleWindow() {
  if (!windowFrame) windowFrame = requestAnimationFrame(() => { windowFrame = 0; renderWindow(); });
}

function renderView() {
  const view = $("view");
  view.className = state.view;
  $("view-list").classList.toggle("on", state.view === "list");
  $("view-grid").classList.toggle("on", state.view === "grid");
  thumbnails.reset();
  rendered.clear();
  const spacer = el("div", "spacer");
  view.replaceChildren(spacer);
  measure();
  spacer.style.height = Math.ceil(state.items.length / layout.columns) * layout.rowHeight + PAD + "px";
  renderWindow();
  requestAnimationFrame(() => {
    window.gcaTimings.folderRendered = performance.now();
    document.body.dataset.state = "ready";
  });
}

// Brings the item into sight and draws it.
function reveal(index) {
  const view = $("view");
  const top = Math.floor(index / layout.columns) * layout.rowHeight;
  if (top < view.scrollTop) view.scrollTop = top;
  else if (top + layout.rowHeight > view.scrollTop + view.clientHeight)
    view.scrollTop = top + layout.rowHeight - view.clientHeight;
  renderWindow();
}

function itemsOf(listing) {
  const items = [];
  for (const folder of listing.subfolders) items.push({ kind: "folder", entry: folder });
  for (const file of listing.entries) items.push({ kind: "file", entry: file });
  return items;
}

function showStatus(listing) {
  const files = listing.entries.length, folders = listing.subfolders.length;
  let text;
  if (state.filter) {
    text = files.toLocaleString("en") + (files === 1 ? " match" : " matches") + " for “" + state.filter + "”" +
      (listing.truncated ? " (the first " + files.toLocaleString("en") + ")" : "");
  } else {
    text = [folders ? plural(folders, "folder") : "", plural(files, "file"),
      humanSize(listing.bytes) + " in all (" + plural(listing.files, "file") + " below)"].filter(Boolean).join(" · ");
  }
  $("status").textContent = text;
}

function showCrumbs(listing) {
  const crumbs = $("crumbs");
  crumbs.replaceChildren();
  const root = el("a", "", state.info ? state.info.archive : "/");
  root.addEventListener("click", () => openFolder(""));
  crumbs.append(root);
  if (listing.ref === "") return;
  const names = listing.path.split("/"), refs = listing.ref.split("/");
  names.forEach((name, i) => {
    crumbs.append(el("span", "", "/"));
    const link = el("a", "", name);
    const ref = refs.slice(0, i + 1).join("/");
    link.addEventListener("click", () => openFolder(ref));
    crumbs.append(link);
  });
}

let listingRequest = 0;
async function openFolder(ref, select) {
  const request = ++listingRequest;
  document.body.dataset.state = "loading";
  const params = { folder: ref };
  if (state.filter) params.pattern = state.filter;
  let listing;
  try {
    listing = await getJson("/api/list", params);
  } catch (error) {
    $("status").textContent = "cannot list this folder: " + error.message;
    document.body.dataset.state = "ready";
    return;
  }
  if (request !== listingRequest) return;
  state.folder = listing.ref;
  state.listing = listing;
  state.items = itemsOf(listing);
  state.selected = -1;
  if (select !== undefined) state.selected = state.items.findIndex((item) => item.entry.ref === select);
  if (state.selected < 0 && state.items.length) state.selected = 0;
  $("download-folder").href = api("/api/tar", { folder: ref });
  showCrumbs(listing);
  showStatus(listing);
  renderView();
  revealInTree(ref);
  if (state.selected >= 0) select(state.selected);
  const hash = "#" + encodeURIComponent(listing.ref);
  if (location.hash !== hash) history.replaceState(null, "", location.pathname + location.search + hash);
}

function select(index) {
  if (!state.items.length) return;
  index = Math.max(0, Math.min(state.items.length - 1, index));
  const old = rendered.get(state.selected);
  if (old) old.classList.remove("selected");
  state.selected = index;
  reveal(index);
  rendered.get(index).classList.add("selected");
}

function openItem(index) {
  const item = state.items[index];
  if (!item) return;
  if (item.kind === "folder") {
    if (state.filter) clearFilter();
    openFolder(item.entry.ref);
  } else {
    preview(item.entry);
  }
}

function goUp() {
  if (state.folder === "") return;
  const from = state.folder;
  openFolder(from.includes("/") ? from.slice(0, from.lastIndexOf("/")) : "", from);
}

const columns = () => layout.columns;

// ---- Thumbnails: made here from the member's bytes, as tiles come into view ----

// Thumbnails already made, most recently used last, a bounded number.
const THUMB_CACHE = 2000;

const thumbnails = {
  queue: [],
  running: 0,
  generation: 0,
  made: 0,
  cache: new Map(),  // ref -> {bitmap, width, height}
  reset() {
    this.generation++;
    this.queue = [];
  },
  cached(ref) {
    const hit = this.cache.get(ref);
    if (!hit) return null;
    this.cache.delete(ref);
    this.cache.set(ref, hit);
    return {
      width: hit.width, height: hit.height,
      canvas: () => {
        const canvas = document.createElement("canvas");
        canvas.width = hit.bitmap.width;
        canvas.height = hit.bitmap.height;
        canvas.getContext("2d").drawImage(hit.bitmap, 0, 0);
        return canvas;
      },
    };
  },
  want(rows) {
    this.queue = rows;
    this.pump();
  },
  pump() {
    while (this.running < THUMB_PARALLEL && this.queue.length) {
      const row = this.queue.shift();
      if (!row.isConnected || row.dataset.thumb) continue;
      this.running++;
      this.make(row, this.generation).finally(() => {
        this.running--;
        this.pump();
        if (!this.running && !this.queue.length && window.gcaTimings.thumbnailsDone === undefined &&
            window.gcaTimings.gridShown !== undefined)
          window.gcaTimings.thumbnailsDone = performance.now();
      });
    }
  },
  async make(row, generation) {
    row.dataset.thumb = "loading";
    const ref = row.dataset.ref;
    try {
      const response = await fetch(memberUrl(ref));
      if (!response.ok) throw new Error("status " + response.status);
      const picture = await createImageBitmap(await response.blob());
      // Small pictures are drawn larger, up to four times, with their pixels kept sharp.
      const scale = Math.min(4, THUMB_SIZE / Math.max(picture.width, picture.height));
      const width = Math.max(1, Math.round(picture.width * scale));
      const height = Math.max(1, Math.round(picture.height * scale));
      const bitmap = await createImageBitmap(picture, { resizeWidth: width, resizeHeight: height,
        resizeQuality: scale < 1 ? "high" : "pixelated" });
      this.cache.set(ref, { bitmap, width: picture.width, height: picture.height });
      picture.close();
      while (this.cache.size > THUMB_CACHE) {
        const [oldest, entry] = this.cache.entries().next().value;
        entry.bitmap.close();
        this.cache.delete(oldest);
      }
      this.made++;
      if (generation !== this.generation || !row.isConnected) {
        delete row.dataset.thumb;
        return;
      }
      const thumb = this.cached(ref);
      row.querySelector(".thumb").replaceChildren(thumb.canvas());
      row.title = thumb.width + " × " + thumb.height;
      row.dataset.thumb = "done";
    } catch (error) {
      row.dataset.thumb = "failed";
    }
  },
};

// ---- The preview ----

function previewFrame(entry) {
  const pane = $("preview");
  pane.replaceChildren();
  const head = el("div", "preview-head");
  const titles = el("div");
  titles.append(el("h2", "", entry.name));
  const meta = el("div", "meta", humanSize(entry.size) + " · " + entry.size.toLocaleString("en") + " bytes");
  titles.append(meta);
  const download = el("a", "button", "Download");
  download.id = "download-member";
  download.href = memberUrl(entry.ref, { download: "1" });
  download.setAttribute("download", entry.name);
  head.append(titles, download);
  const stage = el("div", "stage");
  pane.append(head, stage);
  return { pane, meta, stage };
}

function showDamage(frame, reason) {
  frame.pane.dataset.kind = "damaged";
  frame.stage.replaceChildren(el("div", "damaged", "damaged: " + reason));
}

async function damageReason(entry) {
  try {
    const check = await getJson("/api/check/" + entry.ref);
    return check.ok ? null : check.reason;
  } catch (error) {
    return error.message;
  }
}

async function fetchBytes(entry, count) {
  const headers = count < entry.size ? { Range: "bytes=0-" + (count - 1) } : {};
  const response = await fetch(memberUrl(entry.ref), { headers });
  if (response.status === 422) {
    const body = await response.json();
    const error = new Error(body.reason || "the data cannot be decoded");
    error.damaged = true;
    throw error;
  }
  if (!response.ok) throw new Error("status " + response.status);
  try {
    return new Uint8Array(await response.arrayBuffer());
  } catch (error) {
    // The transfer broke off: a block further on is damaged.
    const reason = await damageReason(entry);
    const failure = new Error(reason || error.message);
    failure.damaged = reason !== null;
    throw failure;
  }
}

async function preview(entry) {
  const ticket = ++state.previewToken;
  const frame = previewFrame(entry);
  frame.pane.dataset.kind = "loading";
  frame.pane.dataset.ref = entry.ref;
  let head;
  try {
    head = await fetchBytes(entry, Math.min(entry.size, PREVIEW_BYTES));
  } catch (error) {
    if (ticket === state.previewToken) error.damaged ? showDamage(frame, error.message) : showError(frame, error);
    return;
  }
  if (ticket !== state.previewToken) return;
  const kind = kindByBytes(head, entry.name);
  try {
    if (kind === "image") await previewImage(entry, frame, head, ticket);
    else if (kind === "audio") previewAudio(entry, frame);
    else if (kind === "text") await previewText(entry, frame, head, ticket);
    else previewHex(entry, frame, head);
  } catch (error) {
    if (ticket === state.previewToken) error.damaged ? showDamage(frame, error.message) : showError(frame, error);
  }
}

function showError(frame, error) {
  frame.pane.dataset.kind = "error";
  frame.stage.replaceChildren(el("div", "note", "cannot be shown: " + error.message));
}

async function previewImage(entry, frame, head, ticket) {
  const bytes = head.length === entry.size ? head : await fetchBytes(entry, entry.size);
  if (ticket !== state.previewToken) return;
  const url = URL.createObjectURL(new Blob([bytes]));
  const image = new Image();
  image.alt = entry.name;
  image.addEventListener("load", () => {
    const size = el("span", "pixel-size", image.naturalWidth + " × " + image.naturalHeight + " px");
    frame.meta.append(" · ", size);
    // Small pictures are shown larger, by whole steps, with sharp pixels.
    const zoom = Math.min(4, Math.floor(360 / Math.max(image.naturalWidth, image.naturalHeight)));
    if (zoom >= 2) {
      image.style.width = image.naturalWidth * zoom + "px";
      image.classList.add("zoomed");
    }
    frame.pane.dataset.kind = "image";
  });
  image.addEventListener("error", () => {
    // Not an image the browser can decode after all: its bytes.
    URL.revokeObjectURL(url);
    previewHex(entry, frame, bytes.subarray(0, PREVIEW_BYTES));
    frame.stage.prepend(el("div", "note", "not an image this browser can show"));
  });
  image.src = url;
  frame.stage.replaceChildren(image);
}

function previewAudio(entry, frame) {
  const audio = el("audio");
  audio.controls = true;
  audio.preload = "metadata";
  audio.src = memberUrl(entry.ref);
  audio.addEventListener("loadedmetadata", () => {
    if (isFinite(audio.duration)) frame.meta.append(" · " + audio.duration.toFixed(2) + " s");
    frame.pane.dataset.kind = "audio";
  });
  audio.addEventListener("error", async () => {
    const reason = await damageReason(entry);
    if (reason) showDamage(frame, reason);
    else frame.stage.append(el("div", "note", "this browser cannot play it"));
  });
  frame.stage.replaceChildren(audio);
  frame.pane.dataset.kind = "audio";
}

function defaultEncoding() {
  if (state.textEncoding) return state.textEncoding;
  return state.info && state.info.names === "utf-8" ? "utf-8" : "shift_jis";
}

async function previewText(entry, frame, head, ticket) {
  const bytes = entry.size <= head.length ? head : await fetchBytes(entry, Math.min(entry.size, TEXT_BYTES));
  if (ticket !== state.previewToken) return;
  const chooser = el("label", "encoding", "Text as ");
  const select = el("select");
  select.id = "encoding";
  for (const [value, label] of [["shift_jis", "Shift-JIS"], ["utf-8", "UTF-8"]]) {
    const option = el("option", "", label);
    option.value = value;
    select.append(option);
  }
  select.value = defaultEncoding();
  chooser.append(select);
  const pre = el("pre", "text");
  pre.id = "text";
  const show = () => {
    pre.textContent = new TextDecoder(select.value).decode(bytes);
    pre.dataset.encoding = select.value;
  };
  select.addEventListener("change", () => { state.textEncoding = select.value; show(); });
  show();
  const parts = [chooser, pre];
  if (bytes.length < entry.size) parts.push(el("div", "note", "the first " + humanSize(bytes.length) + " shown"));
  frame.stage.replaceChildren(...parts);
  frame.pane.dataset.kind = "text";
}

function previewHex(entry, frame, bytes) {
  const hex = (n, width) => n.toString(16).padStart(width, "0");
  const lines = ["offset    " + Array.from({ length: 16 }, (_, i) => hex(i, 2)).join(" ") + "  0123456789abcdef"];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    let digits = "", text = "";
    for (let i = 0; i < 16; i++) {
      if (i < row.length) {
        digits += hex(row[i], 2) + " ";
        text += row[i] >= 32 && row[i] < 127 ? String.fromCharCode(row[i]) : ".";
      } else {
        digits += "   ";
      }
    }
    lines.push(hex(at, 8) + "  " + digits + " " + text);
  }
  const pre = el("pre", "hex");
  pre.id = "hex";
  const ruler = el("div", "ruler", lines[0]);
  pre.append(ruler, lines.slice(1).join("\n"));
  const parts = [pre];
  if (bytes.length < entry.size) parts.push(el("div", "note", "the first " + humanSize(bytes.length) + " of " + humanSize(entry.size)));
  frame.stage.replaceChildren(...parts);
  frame.pane.dataset.kind = "hex";
}

// ---- Filter, view switch, keys ----

let filterTimer = 0;
function clearFilter() {
  $("filter").value = "";
  state.filter = "";
}

$("filter").addEventListener("input", () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    state.filter = $("filter").value.trim();
    openFolder(state.folder);
  }, 150);
});
$("filter").addEventListener("keydown", (event) => {
  if (event.key === "Escape") { clearFilter(); openFolder(state.folder); $("view").focus(); }
  if (event.key === "ArrowDown" || event.key === "Enter") { event.preventDefault(); $("view").focus(); }
});

function setView(view) {
  state.view = view;
  localStorage.setItem("gca-view", view);
  if (view === "grid") window.gcaTimings.gridShown = performance.now();
  renderView();
  if (state.selected >= 0) select(state.selected);
}
$("view-list").addEventListener("click", () => setView("list"));
$("view-grid").addEventListener("click", () => setView("grid"));

$("view").addEventListener("scroll", scheduleWindow);
window.addEventListener("resize", () => {
  if (!state.listing) return;
  const top = $("view").scrollTop;
  renderView();
  $("view").scrollTop = top;
  renderWindow();
});

$("view").addEventListener("click", (event) => {
  const row = event.target.closest(".item");
  if (!row) return;
  select(Number(row.dataset.index));
  const item = state.items[state.selected];
  if (item.kind === "file") preview(item.entry);
});
$("view").addEventListener("dblclick", (event) => {
  const row = event.target.closest(".item");
  if (row && state.items[row.dataset.index].kind === "folder") openItem(Number(row.dataset.index));
});

document.addEventListener("keydown", (event) => {
  if (event.target.closest && event.target.closest("input, select, textarea")) return;
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const step = { ArrowDown: columns(), ArrowUp: -columns(), ArrowRight: 1, ArrowLeft: -1, PageDown: 20, PageUp: -20 };
  if (event.key in step && (state.view === "grid" || !event.key.startsWith("ArrowL") && !event.key.startsWith("ArrowR"))) {
    event.preventDefault();
    select(state.selected < 0 ? 0 : state.selected + step[event.key]);
  } else if (event.key === "Home" || event.key === "End") {
    event.preventDefault();
    select(event.key === "Home" ? 0 : state.items.length - 1);
  } else if (event.key === "Enter") {
    event.preventDefault();
    openItem(state.selected);
  } else if (event.key === "Backspace") {
    event.preventDefault();
    goUp();
  } else if (event.key === "/") {
    event.preventDefault();
    $("filter").focus();
  }
});

// ---- Start ----

async function start() {
  try {
    state.info = await getJson("/api/info");
  } catch (error) {
    document.body.dataset.state = "failed";
    $("status").textContent = "the server refused: " + error.message;
    return;
  }
  showFacts(state.info);
  const root = await getJson("/api/list", { folder: "", folders: "1" });
  root.ref = "";
  $("tree").append(treeNode(root, 0));
  await expandNode(treeNodes.get(""));
  const wanted = decodeURIComponent(location.hash.slice(1));
  if (state.view === "grid") window.gcaTimings.gridShown = performance.now();
  await openFolder(wanted);
  $("view").focus();
}
start();
