// The page's own script: the dumps a user drops, picks or pastes, listed with
// each of their processors, and for the processor chosen what the tool says
// of it. Every text shown is the tool's own output, made by its own code in
// the WebAssembly module that worker.js runs: this script only chooses the
// command lines and lays out what comes back.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);

  // --- the worker and the tool's command line -------------------------------------

  const worker = new Worker(URL.createObjectURL(new Blob([$("worker-source").textContent],
                                                         {type: "text/javascript"})));
  const waiting = new Map();
  let lastId = 0;
  worker.onmessage = (event) => {
    const answer = event.data;
    const promise = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (answer.error !== undefined) promise.reject(new Error(answer.error));
    else promise.resolve(answer);
  };
  worker.onerror = (event) => showStatus("The page's worker failed: " + event.message);

  function ask(message) {
    return new Promise((resolve, reject) => {
      message.id = ++lastId;
      waiting.set(message.id, {resolve, reject});
      worker.postMessage(message);
    });
  }

  // Each argument list run in turn: [{status, output, errors}].
  async function runAll(argumentLists) {
    return (await ask({op: "run", runs: argumentLists.map((args) => ({args}))})).results;
  }
  async function run(args) {
    return (await runAll([args]))[0];
  }

  // What the tool of this build can do beyond the plain report.
  const can = {explain: false, diff: false};

  const ready = (async () => {
    const text = $("module").textContent.trim();
    const bytes = new Uint8Array(text.length * 3 / 4 - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0));
    const binary = atob(text);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    await ask({op: "start", module: bytes});
    const usage = (await run(["--help"])).output;
    can.explain = /^ +--explain\b/m.test(usage);
    can.diff = /^ +--diff\b/m.test(usage);
    $("tab-explain").hidden = !can.explain;
  })();

  // The arguments that name `path` after the options before it: a path that
  // begins with '-' follows "--", so that it is not taken for an option.
  function replayArguments(options, path) {
    return path.startsWith("-") ? [...options, "--replay", "--", path] : ["--replay", path, ...options];
  }

  // A command line as a POSIX shell takes it: what a user would type to see
  // the same with tarnelcpu itself.
  function shellWord(word) {
    return /^[A-Za-z0-9_.,/:=+@%-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }
  function commandLine(args) {
    return ["tarnelcpu", ...args].map(shellWord).join(" ");
  }

  // --- the dumps ------------------------------------------------------------------

  const dumps = [];  // {path, processors: [{number, name}], errors, item (its list element)}
  const byPath = new Map();
  let pasted = 0;
  const shownProcessorButtons = 64;  // a dump with more has a field for the number besides

  function showStatus(text, milliseconds) {
    const status = $("status");
    status.textContent = text;
    if (milliseconds === undefined) delete status.dataset.milliseconds;
    else status.dataset.milliseconds = String(Math.round(milliseconds));
  }

  // What the user asked for, with any failure of the page itself said in
  // the status line rather than lost.
  function guarded(promise) {
    promise.catch((failure) => showStatus("The page failed: " + failure.message));
  }

  function plural(count, one, many) {
    return count.toLocaleString("en") + " " + (count === 1 ? one : many);
  }

  // The processors of a dump as `--json --cpu all` lists them, one line
  // each: the number, the name and the hosts the tool named, where it names any.
  function processorsOf(output) {
    const processors = [];
    for (const line of output.split("\n")) {
      if (line === "") continue;
      const report = JSON.parse(line);
      const named = report.host && Array.isArray(report.host.named) ? report.host.named : [];
      processors.push({number: report.cpu, name: report.CPU_GetProcessorNameWithSuffixes,
                       hosts: named.map((host) => host.name).join(", ")});
    }
    return processors;
  }

  // Reads each of `files` ([{path, file}]) as a dump and lists it; shows the
  // first processor read. `since` is when the user gave them.
  async function addDumps(files, since) {
    if (files.length === 0) return;
    showStatus("Reading " + plural(files.length, "file", "files") + "…");
    await ready;
    await ask({op: "add", files});
    const results = await runAll(files.map(({path}) => replayArguments(["--json", "--cpu", "all"], path)));
    const added = [];
    files.forEach(({path}, i) => {
      let processors = [];
      let errors = results[i].errors;
      try {
        processors = processorsOf(results[i].output);
      } catch (failure) {
        errors += "(the page could not read the report: " + failure.message + ")\n";
      }
      const dump = {path, processors, errors};
      const old = byPath.get(path);
      if (old) {
        old.item.remove();
        dumps.splice(dumps.indexOf(old), 1);
      }
      byPath.set(path, dump);
      dumps.push(dump);
      added.push(dump);
    });
    renderDumps(added);
    const first = added.find((dump) => dump.processors.length > 0);
    if (first) await show(first, first.processors[0].number);
    await painted();
    const processorCount = added.reduce((sum, dump) => sum + dump.processors.length, 0);
    const failed = added.filter((dump) => dump.errors !== "").length;
    showStatus(plural(added.length, "dump", "dumps") + ", " + plural(processorCount, "processor", "processors") +
               (failed ? ", " + failed.toLocaleString("en") + " with errors" : "") +
               ", read in " + ((performance.now() - since) / 1000).toFixed(2) + " s",
               performance.now() - since);
    $("forget").hidden = false;
  }

  // After the next frame is drawn.
  function painted() {
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function distinct(processors, key) {
    const values = [...new Set(processors.map((processor) => processor[key]))].filter((value) => value !== "");
    return values.length <= 3 ? values.join(" / ") : values.slice(0, 3).join(" / ") + " / …";
  }

  function renderDumps(added) {
    const list = $("dump-list");
    const fragment = document.createDocumentFragment();
    for (const dump of added) {
      const item = element("li", "dump");
      dump.item = item;
      const head = element("div", "dump-head");
      head.append(element("span", "path", dump.path));
      const count = dump.processors.length;
      if (count > 0) {
        const hosts = distinct(dump.processors, "hosts");
        head.append(element("span", "meta", plural(count, "processor", "processors") + " · " +
                                            distinct(dump.processors, "name") + (hosts ? " · host: " + hosts : "")));
      }
      item.append(head);
      if (count > 0) item.append(processorButtons(dump));
      if (dump.errors !== "") item.append(element("pre", "errors", dump.errors));
      fragment.append(item);
    }
    list.append(fragment);
    $("dumps").hidden = dumps.length === 0;
  }

  // The buttons of a dump's processors, one stop for the Tab key: the arrow
  // keys, Home and End move among them, Enter or Space shows one.
  function processorButtons(dump) {
    const group = element("div", "processors");
    group.setAttribute("role", "group");
    group.setAttribute("aria-label", "Processors of " + dump.path);
    dump.processors.slice(0, shownProcessorButtons).forEach((processor, i) => {
      const button = element("button", "processor", String(processor.number));
      button.type = "button";
      button.title = processor.name;
      button.dataset.cpu = String(processor.number);
      button.setAttribute("aria-label", "processor " + processor.number + ": " + processor.name);
      button.tabIndex = i === 0 ? 0 : -1;
      group.append(button);
    });
    group.addEventListener("click", (event) => {
      const button = event.target.closest("button.processor");
      if (button) guarded(show(dump, Number(button.dataset.cpu)));
    });
    group.addEventListener("keydown", (event) => moveAmong(group, event));
    if (dump.processors.length > shownProcessorButtons) group.append(numberField(dump));
    return group;
  }

  function moveAmong(group, event) {
    const buttons = [...group.querySelectorAll("button.processor")];
    const at = buttons.indexOf(document.activeElement);
    if (at < 0) return;
    const to = {ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1, Home: 0,
                End: buttons.length - 1}[event.key];
    if (to === undefined || to < 0 || to >= buttons.length) return;
    event.preventDefault();
    buttons[at].tabIndex = -1;
    buttons[to].tabIndex = 0;
    buttons[to].focus();
  }

  // For a dump of more processors than it has buttons: any by its number.
  function numberField(dump) {
    const form = element("form", "processor-number");
    const label = element("label", null, "processor ");
    const field = element("input");
    field.type = "number";
    field.min = "0";
    field.max = String(dump.processors.length - 1);
    field.required = true;
    label.append(field);
    const go = element("button", null, "Show");
    go.type = "submit";
    form.append(element("span", null, "… " + plural(dump.processors.length - shownProcessorButtons, "more", "more") +
                                      ": "), label, go);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      guarded(show(dump, Number(field.value)));
    });
    return form;
  }

  // --- what is shown of one processor ------------------------------------------------

  const views = {
    report: (dump, number) => replayArguments(["--cpu", String(number)], dump.path),
    json: (dump, number) => replayArguments(["--json", "--cpu", String(number)], dump.path),
    explain: (dump, number) => replayArguments(["--explain", "--cpu", String(number)], dump.path),
  };
  let shown = null;  // {dump, number}
  let view = "report";
  let comparing = {a: null, b: null};
  let showing = 0;  // the newest request, so that an older answer never overwrites it

  async function show(dump, number, chosenView) {
    const request = ++showing;
    if (chosenView) view = chosenView;
    shown = {dump, number};
    const section = $("shown");
    section.hidden = false;
    section.setAttribute("aria-busy", "true");
    markChosen(dump, number);
    const args = views[view](dump, number);
    $("shown-title").textContent = dump.path + ", processor " + number;
    $("shown-command").textContent = commandLine(args);
    for (const [name, tab] of [["report", "tab-report"], ["json", "tab-json"], ["explain", "tab-explain"]]) {
      $(tab).setAttribute("aria-selected", String(name === view));
      $(tab).tabIndex = name === view ? 0 : -1;
    }
    $("download-processor").textContent = "Download processor " + number + " as cpuid -r";
    const result = await run(args);
    if (request !== showing) return;
    $("view").textContent = result.output;
    $("view").hidden = result.output === "";
    showErrors($("view-errors"), result);
    section.dataset.shown = dump.path + "\n" + number + "\n" + view;
    section.setAttribute("aria-busy", "false");
  }

  function showErrors(target, result) {
    target.textContent = result.errors + (result.status === 2 && result.errors === "" ? "(exit status 2)\n" : "");
    target.hidden = target.textContent === "";
  }

  function markChosen(dump, number) {
    for (const chosen of document.querySelectorAll("button.processor[aria-current]")) {
      chosen.removeAttribute("aria-current");
    }
    const button = dump.item && dump.item.querySelector('button.processor[data-cpu="' + number + '"]');
    if (button) button.setAttribute("aria-current", "true");
  }

  function tabsKeydown(event) {
    const tabs = [...document.querySelectorAll('#tabs [role="tab"]')].filter((tab) => !tab.hidden);
    const at = tabs.indexOf(document.activeElement);
    const to = {ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1}[event.key];
    if (at < 0 || to === undefined) return;
    event.preventDefault();
    const next = tabs[(to + tabs.length) % tabs.length];
    next.focus();
    next.click();
  }

  // --- downloads: the tool's conversion to cpuid -r ---------------------------------------

  function baseName(path) {
    const name = path.slice(path.lastIndexOf("/") + 1);
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  async function download(which) {
    if (!shown) return;
    const {dump, number} = shown;
    const cpu = which === "processor" ? String(number) : "all";
    const result = await run(replayArguments(["--dump", "--cpu", cpu], dump.path));
    showErrors($("view-errors"), result);
    if (result.status !== 0 && result.output === "") return;
    const link = element("a");
    link.href = URL.createObjectURL(new Blob([result.output], {type: "text/plain"}));
    link.download = baseName(dump.path) + (which === "processor" ? ".cpu" + number : "") + ".cpuid-r.txt";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // --- the comparison of two processors ----------------------------------------------------

  function describe(side) {
    return side ? side.dump.path + ", processor " + side.number : "(not chosen yet)";
  }

  async function takeForComparison(which) {
    if (!shown) return;
    comparing[which] = {dump: shown.dump, number: shown.number};
    const section = $("comparison");
    section.hidden = false;
    $("compare-a-name").textContent = describe(comparing.a);
    $("compare-b-name").textContent = describe(comparing.b);
    if (!comparing.a || !comparing.b) {
      $("comparison-command").textContent = "";
      $("comparison-view").hidden = true;
      $("comparison-errors").hidden = true;
      return;
    }
    section.setAttribute("aria-busy", "true");
    const {a, b} = comparing;
    const paths = [a.dump.path, b.dump.path];
    const options = ["--cpu", a.number + "," + b.number];
    const args = paths.some((path) => path.startsWith("-")) ? [...options, "--diff", "--", ...paths]
                                                            : ["--diff", ...paths, ...options];
    $("comparison-command").textContent = commandLine(args);
    const result = await run(args);
    $("comparison-view").textContent = result.output;
    $("comparison-view").hidden = result.output === "";
    // Exit status 1 says that the exports differ: no error.
    showErrors($("comparison-errors"), result);
    section.setAttribute("aria-busy", "false");
  }

  // --- what the user gives: drops, pickers, pasted text --------------------------------------

  function compareByPath(a, b) {
    return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
  }

  // A folder's files below `prefix`, through the handles of the File System
  // Access API, which Chromium gives for drops on a page opened from a file.
  async function filesOfHandle(handle, prefix, into) {
    if (handle.kind === "file") {
      into.push({path: prefix + handle.name, file: await handle.getFile()});
      return;
    }
    const below = [];
    for await (const entry of handle.values()) below.push(entry);
    await Promise.all(below.map((entry) => filesOfHandle(entry, prefix + handle.name + "/", into)));
  }

  // The same through the older entries of webkitGetAsEntry, which the other browsers give.
  async function filesOfEntry(entry, into) {
    const path = entry.fullPath.replace(/^\//, "");
    if (entry.isFile) {
      into.push({path, file: await new Promise((resolve, reject) => entry.file(resolve, reject))});
      return;
    }
    const reader = entry.createReader();
    const below = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      below.push(...batch);
    }
    await Promise.all(below.map((child) => filesOfEntry(child, into)));
  }

  // What a drop holds, as files by path; taken from the event before it ends.
  function droppedFiles(transfer) {
    const items = [...(transfer.items || [])].filter((item) => item.kind === "file");
    const ways = items.map((item) => {
      if (typeof item.getAsFileSystemHandle === "function") {
        const file = item.getAsFile();
        return {handle: item.getAsFileSystemHandle(), file};
      }
      return {entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null, file: item.getAsFile()};
    });
    const text = items.length === 0 ? transfer.getData("text/plain") : "";
    return (async () => {
      const files = [];
      const problems = [];
      for (const way of ways) {
        try {
          const handle = way.handle ? await way.handle : null;
          if (handle) await filesOfHandle(handle, "", files);
          else if (way.entry) await filesOfEntry(way.entry, files);
          else if (way.file) files.push({path: way.file.name, file: way.file});
        } catch (failure) {
          problems.push((way.file ? way.file.name : "a dropped item") + ": the browser would not read it (" +
                        failure.message + ")");
        }
      }
      files.sort(compareByPath);
      return {files, text, problems};
    })();
  }

  function pastedFile(text) {
    let name;
    do name = "pasted-" + ++pasted + ".txt"; while (byPath.has(name));
    return {path: name, file: new File([text], name, {type: "text/plain"})};
  }

  async function take(given, since) {
    const {files, text, problems} = await given;
    if (text) files.push(pastedFile(text));
    await addDumps(files, since);
    if (problems.length) showStatus($("status").textContent + ". " + problems.join("; "));
  }

  function filesOfInput(input) {
    const files = [...input.files].map((file) => ({path: file.webkitRelativePath || file.name, file}));
    input.value = "";
    return files.sort(compareByPath);
  }

  function dragHasFiles(event) {
    return [...event.dataTransfer.types].some((type) => type === "Files" || type === "text/plain");
  }

  document.addEventListener("dragenter", (event) => {
    if (!dragHasFiles(event)) return;
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragover", (event) => {
    if (!dragHasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) document.body.classList.remove("dragging");
  });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    guarded(take(droppedFiles(event.dataTransfer), event.timeStamp));
  });
  document.addEventListener("paste", (event) => {
    if (event.target.closest && event.target.closest("textarea, input")) return;
    const files = [...event.clipboardData.files].map((file) => ({path: file.name, file}));
    const text = files.length ? "" : event.clipboardData.getData("text/plain");
    if (!files.length && !text) return;
    event.preventDefault();
    guarded(take(Promise.resolve({files, text, problems: []}), event.timeStamp));
  });

  for (const picker of ["pick-files", "pick-folder"]) {
    $(picker).addEventListener("change", (event) => guarded(addDumps(filesOfInput(event.target), performance.now())));
  }
  $("paste-open").addEventListener("click", () => {
    $("paste").hidden = false;
    $("paste-text").focus();
  });
  $("paste").addEventListener("submit", (event) => {
    event.preventDefault();
    const text = $("paste-text").value;
    if (text.trim() === "") return;
    $("paste-text").value = "";
    $("paste").hidden = true;
    guarded(addDumps([pastedFile(text)], performance.now()));
  });
  $("forget").addEventListener("click", () => guarded(forget()));
  async function forget() {
    await ask({op: "clear"});
    dumps.length = 0;
    byPath.clear();
    comparing = {a: null, b: null};
    shown = null;
    $("dump-list").textContent = "";
    for (const id of ["dumps", "shown", "comparison", "forget"]) $(id).hidden = true;
    showStatus("Every dump forgotten.");
  }
  for (const name of ["report", "json", "explain"]) {
    $("tab-" + name).addEventListener("click", () => shown && guarded(show(shown.dump, shown.number, name)));
  }
  $("tabs").addEventListener("keydown", tabsKeydown);
  $("download-processor").addEventListener("click", () => guarded(download("processor")));
  $("download-dump").addEventListener("click", () => guarded(download("dump")));
  $("compare-a").addEventListener("click", () => guarded(takeForComparison("a")));
  $("compare-b").addEventListener("click", () => guarded(takeForComparison("b")));
  ready.then(() => {
    $("compare-a").hidden = $("compare-b").hidden = !can.diff;
    document.body.dataset.ready = "true";
  }, (failure) => showStatus("The tool's WebAssembly would not start: " + failure.message));
})();
