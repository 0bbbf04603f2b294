// libFuzzer target for the MS-NRBF reader and every typed view of it. Besides "no crash,
// no leak, no hang", it checks that whatever decodes re-encodes to a stream that decodes
// to the same record (compared as bytes: a NaN coin never equals itself).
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
    auto bytes = WriteRunStream(*run);
    auto again = ReadRunStream(bytes);
    Check(again.ok() && WriteRunStream(*again) == bytes);
  }
  if (auto p = ReadPlayerStream(in); p.ok()) {
    auto bytes = WritePlayerStream(*p);
    auto again = ReadPlayerStream(bytes);
    Check(again.ok() && WritePlayerStream(*again) == bytes);
  }
  if (auto s = ReadSafeStream(in); s.ok()) {
    auto bytes = WriteSafeStream(*s);
    auto again = ReadSafeStream(bytes);
    Check(again.ok() && WriteSafeStream(*again) == bytes);
  }
  if (auto v = ReadVersionStream(in); v.ok()) Check(*ReadVersionStream(WriteVersionStream(*v)) == *v);
  (void)ReadCipherStream(in);
  (void)IdentifyStream(in);
  (void)DecodeRunBase64(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
