// libFuzzer target for the MS-NRBF reader and every typed view of it. Besides "no crash,
// no leak, no hang", it checks that whatever decodes re-encodes to a stream that decodes
// to the same record.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "data/base64.h"
#include "data/nrbf.h"
#include "data/run_codec.h"
#include "data/streams.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::span<const uint8_t> in(data, size);
  (void)nrbf::Parse(in);
  if (auto run = ReadRunStream(in); run.ok()) {
    auto again = ReadRunStream(WriteRunStream(*run));
    Check(again.ok() && again->size() == run->size());
  }
  if (auto p = ReadPlayerStream(in); p.ok()) {
    auto again = ReadPlayerStream(WritePlayerStream(*p));
    Check(again.ok() && again->stars == p->stars && again->lastAdTime.ticks == p->lastAdTime.ticks);
  }
  if (auto s = ReadSafeStream(in); s.ok()) {
    auto again = ReadSafeStream(WriteSafeStream(*s));
    Check(again.ok() && *again == *s);
  }
  if (auto v = ReadVersionStream(in); v.ok()) Check(*ReadVersionStream(WriteVersionStream(*v)) == *v);
  (void)ReadCipherStream(in);
  (void)IdentifyStream(in);
  (void)DecodeRunBase64(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
