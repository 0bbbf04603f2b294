// Web requests: what polling costs a frame, and a form POST round trip over loopback HTTPS with
// the client's connection reuse against a fresh connection each time (the reference).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "data/run_codec.h"
#include "engine/core/log.h"
#include "engine/net/web_request.h"
#include "tests/engine/net/test_servers.h"

namespace {

using kelvo::WebClient;
using kelvo::WebRequest;
using kelvo::WWWForm;

struct Loopback {
  kelvo::testing::TestCertificates certs;
  kelvo::testing::HttpsTestServer server{certs};
  kelvo::testing::SilentServer silent;
  Loopback() {
    kelvo::SetLogLevel(kelvo::LogLevel::Error);
    // Read through a content reader: the library caps form bodies read the plain way at 8 KiB.
    server.server().Post("/echo", [](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
      size_t bytes = 0;
      reader([&](const char*, size_t n) {
        bytes += n;
        return true;
      });
      res.set_content(std::to_string(bytes), "text/plain");
    });
    server.Start();
  }
  kelvo::WebClientSettings settings() const {
    kelvo::WebClientSettings s;
    s.caFile = certs.ca;
    return s;
  }
};

Loopback& Servers() {
  static Loopback loopback;
  return loopback;
}

// The frame's cost of Poll while `n` requests wait on a server that never answers.
void BM_PollWithRequestsInFlight(benchmark::State& state) {
  Loopback& lb = Servers();
  WebClient client(lb.settings());
  std::vector<std::shared_ptr<WebRequest>> requests;
  for (int i = 0; i < state.range(0); ++i) {
    auto r = WebRequest::Post("https://127.0.0.1:" + std::to_string(lb.silent.port()) + "/x", WWWForm{});
    r->timeoutSeconds = 600;
    r->Send(client);
    requests.push_back(r);
  }
  for (auto _ : state) client.Poll();
  state.counters["in_flight"] = static_cast<double>(client.running());
}
BENCHMARK(BM_PollWithRequestsInFlight)->Arg(0)->Arg(1)->Arg(8)->Arg(32);

// One postscore-sized form (a 90 s run as Base64) sent and answered, polling every 0.1 ms.
void RoundTrip(benchmark::State& state, bool reuse) {
  Loopback& lb = Servers();
  kelvo::Run run(1800);
  for (size_t i = 0; i < run.size(); ++i) run[i].time = 0.05f * static_cast<float>(i);
  WWWForm form;
  form.AddField("version", 34);
  form.AddField("name", "Bench");
  form.AddField("record", kelvo::EncodeRunBase64(run));
  auto shared = std::make_unique<WebClient>(lb.settings());
  for (auto _ : state) {
    std::unique_ptr<WebClient> fresh;
    WebClient* client = shared.get();
    if (!reuse) {
      fresh = std::make_unique<WebClient>(lb.settings());
      client = fresh.get();
    }
    auto r = WebRequest::Post(lb.server.url("/echo"), form);
    r->Send(*client);
    while (!r->isDone()) {
      client->Poll();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (r->result() != kelvo::WebResult::Success) state.SkipWithError(r->error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(form.Encode().size()));
}
void BM_RoundTripReusedConnection(benchmark::State& state) { RoundTrip(state, true); }
void BM_RoundTripNewConnection(benchmark::State& state) { RoundTrip(state, false); }
BENCHMARK(BM_RoundTripReusedConnection)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripNewConnection)->UseRealTime()->Unit(benchmark::kMillisecond);

// Encoding the form of that postscore (Base64 text escaped as form text).
void BM_EncodePostScoreForm(benchmark::State& state) {
  kelvo::Run run(1800);
  std::string record = kelvo::EncodeRunBase64(run);
  for (auto _ : state) {
    WWWForm form;
    form.AddField("version", 34);
    form.AddField("name", "Bench");
    form.AddField("record", record);
    benchmark::DoNotOptimize(form.Encode());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_EncodePostScoreForm);

}  // namespace
