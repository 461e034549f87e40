// The process start-up, before the analyzer runs: the library's own state, the object
// factory, the plug-in base and the plug-in families, in that order.
//
//   int main(int argc, char** argv) {
//     app::StartUpProcess(argc, argv);
//     return app::AnalyzerMain(argc, argv);
//   }
#pragma once

namespace app {

// Call once, on the main thread, before any other thread of ours exists.
void StartUpProcess(int argc, const char* const* argv);

}  // namespace app
