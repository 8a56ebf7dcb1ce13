/*
 * Pins down the exact outbound paths for nodes and points, and the extension pair of each flavour.
 */
#include "ftn/bso_names.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Numbers appear in the names in hex, so net 250 shows as "00fa" and point 300 as "012c". Zones
// 4095 and 4096 sit on either side of the step from three to four digits.
TEST(BsoNames, WhereEachAddressesFilesGo) {
  struct row {
    ftn_address a;
    const char* ext;
    const char* want;
  } rows[] = {
      {{1, 100, 2, 0}, ".flo", "/ob/outbound/00640002.flo"},
      {{0, 100, 2, 0}, ".out", "/ob/outbound/00640002.out"},  // zone not known: primary
      {{2, 250, 1, 0}, ".cut", "/ob/outbound.002/00fa0001.cut"},
      {{1, 100, 1, 5}, ".out", "/ob/outbound/00640001.pnt/00000005.out"},
      {{2, 250, 1, 300}, ".bsy", "/ob/outbound.002/00fa0001.pnt/0000012c.bsy"},
      {{4095, 1, 1, 0}, ".hlo", "/ob/outbound.fff/00010001.hlo"},
      {{4096, 1, 1, 0}, ".dlo", "/ob/outbound.1000/00010001.dlo"},
      {{1, 32767, 32767, 0}, ".out", "/ob/outbound/7fff7fff.out"},
  };
  // Every row runs with primary zone 1 and a trailing slash on the outbound, which must be gone
  // before ".002" is added.
  for (const row& r : rows)
    EXPECT_EQ(bso_file_path("/ob/outbound/", r.a, 1, r.ext), r.want) << format_address(r.a);
}

TEST(BsoNames, FlavourExtensions) {
  struct row {
    bso_flavour f;
    const char *packet, *flow;
  } rows[] = {{bso_flavour::normal, ".out", ".flo"},
              {bso_flavour::crash, ".cut", ".clo"},
              {bso_flavour::hold, ".hut", ".hlo"},
              {bso_flavour::direct, ".dut", ".dlo"}};
  for (const row& r : rows) {
    EXPECT_STREQ(bso_packet_extension(r.f), r.packet);
    EXPECT_STREQ(bso_flow_extension(r.f), r.flow);
  }
}

}  // namespace
}  // namespace zv
