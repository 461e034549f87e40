// The start step and the exit hook of the program.
//
//   app::StartProjWithoutFataLog();  // application logger installed as the global one
//   ...
//   logging::DeferProj();            // closes it
#pragma once

namespace app {

// Creates the application logger, installs it as the global logger and keeps it as the
// logger the exit hook closes.
void StartProjWithoutFataLog();

}  // namespace app
