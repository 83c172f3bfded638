// libvqbitfilesim.so stand-in: a bitfile library. It hands out a test
// bitfile's contents for any resource name except those beginning with
// "nobitfile", for which it leaves the contents null.
#include <cstring>

extern "C" __attribute__((visibility("default"))) void getBitfileContents(const char* resource,
                                                                          const char** contents) {
  static const char kBitfile[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Bitfile><BitfileVersion>4.0</BitfileVersion><VI Name=\"vqsim_test.vi\"><RegisterList/></VI>"
      "<Bitstream>AAAA</Bitstream></Bitfile>\n";
  if (contents == nullptr) {
    return;
  }
  const bool refused = resource == nullptr || std::strncmp(resource, "nobitfile", 9) == 0;
  *contents = refused ? nullptr : kBitfile;
}
