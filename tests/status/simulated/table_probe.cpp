// Prints the directory table of this process, one "name=value" line per
// entry after a line with the construction status, then what the throwing
// look-up of "sharedstatedir" gives ("lookup=" or "thrown="). With the argument "--change-rules" it
// first replaces the relocation rules, which must not matter: the table was
// built while the program loaded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "status/errors/Exception.h"
#include "status/vqsysq/vqsysq.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--change-rules") == 0) setenv("VQRELOCATIONS", "", 1);
  vqerr::Status status;
  const vqsysq::DirTable& table = vqsysq::getDirTable(status);
  std::printf("status=%d\n", static_cast<int>(status.code));
  for (const vqsysq::DirTableEntry* const* entry = table.begin(); entry != table.end(); ++entry) {
    std::printf("%s=%s\n", (*entry)->name.c_str(), (*entry)->value.c_str());
  }
  try {
    std::printf("lookup=%s\n", vqsysq::getSharedStateDir().c_str());
  } catch (const vqerr::Exception& error) {
    std::printf("thrown=%d\n", static_cast<int>(error.status.code));
  }
  return 0;
}
