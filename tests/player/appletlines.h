// Applets written line by line in assembler for the end-to-end tests: calls
// of the player's commands with constants or globals as arguments, built
// into an applet with the packer's library.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/vkpack/vkpack.h"

namespace vktest {

// A command's global name: the compiler stores names lower-cased.
inline std::string Lower(std::string name) {
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// One call in assembler, with constants as operands, or globals named
// after a "$".
inline std::string Call(const std::string& command, const std::vector<std::string>& args) {
  std::string s = "  GETGLOBAL 0 \"" + Lower(command) + "\"\n";
  for (size_t i = 0; i < args.size(); i++) {
    s += args[i].starts_with("$") ? "  GETGLOBAL " + std::to_string(i + 1) + " \"" + args[i].substr(1) + "\"\n"
                                  : "  LOADK " + std::to_string(i + 1) + " " + args[i] + "\n";
  }
  return s + "  CALL 0 " + std::to_string(args.size() + 1) + " 1\n";
}

// Sets the global [name] to what [command] returns for [args].
inline std::string Result(const std::string& name, const std::string& command, const std::vector<std::string>& args) {
  std::string call = Call(command, args);
  call.replace(call.rfind(" 1\n"), 3, " 2\n");
  return call + "  SETGLOBAL 0 \"" + name + "\"\n";
}

// Prints the code of the last command error ("0" when the last command
// succeeded).
inline std::string PrintLastError() {
  return "  GETGLOBAL 0 \"debugprint\"\n  GETGLOBAL 1 \"getlasterror\"\n  CALL 1 1 2\n  CALL 0 2 1\n";
}

// Builds [name].vka in [dir] from the assembler [lines] (one string a line,
// from line 1).
inline void BuildApplet(const std::string& dir, const std::string& name, const std::vector<std::string>& lines) {
  std::string listing = ".source \"@" + name + "\"\n";
  for (size_t i = 0; i < lines.size(); i++) listing += ".line " + std::to_string(i + 1) + "\n" + lines[i];
  listing += "  RETURN 0 1\n";
  const std::string source = dir + "/" + name + ".vkasm";
  vkpack::WriteFile(source, vkpack::Bytes(listing.begin(), listing.end()));
  const std::string manifest = "bytecode " + name + ".vkasm\nlines 1 100 0 " + name + " @" + name + "\n";
  vkpack::WriteFile(dir + "/" + name + ".vka", vkpack::BuildApplet(vkpack::ParseManifest(manifest, "m", dir)));
  std::filesystem::remove(source);
}

}  // namespace vktest
