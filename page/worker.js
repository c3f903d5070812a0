// The page's worker: the tool's WebAssembly module (tools/tarnelcpu/entry_page.cpp),
// the files it reads, and each run of its command line, away from the page's
// own thread, so that a large file or a long run never holds the page up.
//
// Messages from the page, each answered by one with the same id:
//   {id, op: "start", module}             the module's bytes; answers {}
//   {id, op: "add", files: [{path, file}]}  Files (or Blobs) by path, read when a run
//                                         needs them; answers {}
//   {id, op: "clear"}                     forgets every file; answers {}
//   {id, op: "run", runs: [{args}]}      each argument list run in turn; answers
//                                         {results: [{status, output, errors, stopped}]}
// A failure answers {error: "what happened"}.
"use strict";

let instance = null;
let moduleBytes = null;
const held = new Map();  // path -> the File (or Blob) the page gave
const loaded = new Set();  // the paths whose bytes the module holds now
const encoder = new TextEncoder();
const decoder = new TextDecoder();

function exports() {
  return instance.exports;
}

async function start(bytes) {
  moduleBytes = bytes;
  const made = await WebAssembly.instantiate(bytes, {});
  instance = made.instance;
  exports()._initialize();
  loaded.clear();
  for (const path of held.keys()) name(path, null);
}

// `bytes` copied into a block of the module's heap; returns its address.
function place(bytes) {
  const at = exports().tarnel_page_allocate(bytes.length);
  new Uint8Array(exports().memory.buffer, at, bytes.length).set(bytes);
  return at;
}

// The file's bytes, no more of them than any run reads.
function bytesOf(file) {
  const limit = exports().tarnel_page_largest_read();
  const part = file.size > limit ? file.slice(0, limit) : file;
  return new Uint8Array(new FileReaderSync().readAsArrayBuffer(part));
}

// Names the file at `path` to the module, with `content` or with no bytes held.
function name(path, content) {
  const text = encoder.encode(path);
  const contentPlace = content === null ? 0 : place(content);
  exports().tarnel_page_add_file(place(text), text.length, contentPlace, content === null ? 0 : content.length);
}

// The module holds the bytes of the files a run of `args` may read, those
// an argument names or lies above, and of no other: so its memory holds no
// more than one run needs, however many files the page was given.
function hold(args) {
  const reached = new Set();
  for (const path of held.keys()) {
    if (args.some((argument) => path === argument || path.startsWith(argument.replace(/\/*$/, "/")))) {
      reached.add(path);
    }
  }
  for (const path of [...loaded]) {
    if (!reached.has(path)) {
      name(path, null);
      loaded.delete(path);
    }
  }
  for (const path of reached) {
    if (!loaded.has(path)) {
      name(path, bytesOf(held.get(path)));
      loaded.add(path);
    }
  }
}

// The text of `size` bytes at `at` in the module's memory.
function textAt(at, size) {
  return decoder.decode(new Uint8Array(exports().memory.buffer, at, size));
}

// The result the module left at `at`: status, output and errors, and the
// message of a run that stopped (null for none).
function resultAt(at) {
  const words = new Uint32Array(exports().memory.buffer, at, 6);
  const result = {
    status: words[0] | 0,
    output: textAt(words[1], words[2]),
    errors: textAt(words[3], words[4]),
    stopMessage: null,
  };
  if (words[5] !== 0) {
    const memory = new Uint8Array(exports().memory.buffer);
    let end = words[5];
    while (memory[end] !== 0) end++;
    result.stopMessage = textAt(words[5], end - words[5]);
  }
  return result;
}

function runOnce(args) {
  const list = encoder.encode(["tarnelcpu", ...args].map((argument) => argument + "\0").join(""));
  let running = false;
  let result;
  try {
    hold(args);
    const listPlace = place(list);
    running = true;
    result = resultAt(exports().tarnel_page_run(listPlace, list.length));
  } catch (trap) {
    if (!(trap instanceof WebAssembly.RuntimeError)) throw trap;
    // The run ended in a trap: what it wrote, and why it stopped, as a
    // program that exits on the spot says it on standard error. A trap
    // before it began (its files could not be held) leaves nothing written.
    const stopped = resultAt(exports().tarnel_page_stopped_run());
    result = running ? stopped : {status: 2, output: "", errors: "", stopMessage: stopped.stopMessage};
    result.errors += result.stopMessage !== null ? result.stopMessage : "tarnelcpu: stopped: " + trap.message + "\n";
    result.stopped = true;
  }
  return {status: result.status, output: result.output, errors: result.errors, stopped: result.stopped === true};
}

// After a run that trapped the instance's memory is no longer sound: a new
// one, with the same files.
async function restart() {
  await start(moduleBytes);
}

async function answer(message) {
  switch (message.op) {
    case "start":
      await start(message.module);
      return {};
    case "add":
      for (const {path, file} of message.files) {
        held.set(path, file);
        loaded.delete(path);
        name(path, null);
      }
      return {};
    case "clear":
      held.clear();
      loaded.clear();
      exports().tarnel_page_remove_files();
      return {};
    case "run": {
      const results = [];
      for (const run of message.runs) {
        const result = runOnce(run.args);
        results.push(result);
        if (result.stopped) await restart();
      }
      return {results};
    }
    default:
      throw new Error("unknown request " + message.op);
  }
}

// One request at a time, in the order they came.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async () => {
    try {
      self.postMessage({id: message.id, ...(await answer(message))});
    } catch (failure) {
      self.postMessage({id: message.id, error: String(failure && failure.message || failure)});
    }
  });
};
