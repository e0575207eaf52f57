// The identifier every script object carries: the script's number or the
// handle the system chose. Kept apart from the command support layer so
// that the records of lower floors (the pixel engine's clip regions) carry
// it too; it sits at the bottom floor, beside the error codes.
#pragma once

#include <cstdint>

// The identifier of a script object: the script's number, or, when [handle]
// is not NULL, the object record handed back to the script as a light
// userdata (then the number is 0). Both words compare together.
struct vkObjectId {
  int32_t number = 0;
  void* handle = nullptr;
  bool operator==(const vkObjectId&) const = default;
};
