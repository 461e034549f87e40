// The version of the programs: the project's version and the git commit they were built
// from, filled in by the build.
//
//   std::cout << "rtcm-inspect " << version::VersionText() << '\n';
#pragma once

#include <string>
#include <string_view>

namespace version {

// The project's version, e.g. "0.1.0".
std::string_view ProjectVersion();

// The commit's abbreviated hash, with "-dirty" when the checkout had changes; empty when
// the build did not come from a git checkout.
std::string_view GitCommit();

// "0.1.0 (git 77a53bd0c1f2)", or just "0.1.0" without a commit.
std::string VersionText();

}  // namespace version
