// The steps of the recursive delete and copy between a listing and what is
// done with a listed name, for the tests that change a tree right there.
#pragma once

#include <string>

enum class vkTreeStep {
  kEnter,      // a listed folder is about to be opened, to delete or copy what is in it
  kUnprotect,  // a listed file's protection is about to be set to the default
  kRead,       // a listed file is about to be opened, to copy it
  kFill,       // a copy's new folder was made and is about to be filled
};

// [hook] is called with each step and the path (program text, as the
// callbacks name it) of the name acted on; nullptr for none.
void vkSetTreeStepHook(void (*hook)(vkTreeStep step, const std::string& path));
