// The start both of the page's workers share, after the module's script
// and hash-wasm's: the library compiled to WebAssembly, and the sizes and
// trackfold_info's layout in memory as the library's header gives them.
// Then worker.js converts images, or lists.js answers the page's questions
// about collectors' lists.
let lib = null;
let C = null;
// The module would first fetch the data: URL it carries its code in, which
// the page's policy forbids (an error in the console at every start); with
// no fetch it decodes those bytes itself. These workers fetch nothing else.
self.fetch = undefined;
const ready = createTrackfoldModule().then((module) => {
  lib = module;
  C = JSON.parse(lib.UTF8ToString(lib._trackfold_web_constants()));
});
