// The platform's own serializer on the run stream, for the codec's ratio in bench/data:
//   mono RunCodecBench.exe FILE ITERATIONS
// writes a 1,200-sample run (List<DataManager.CircuitRecordData>) to FILE with
// BinaryFormatter, then times ITERATIONS round trips (serialize, deserialize) of that list
// in process, after a warm-up, and prints one JSON line with the CPU time per round trip.
// Built with tests/data/peer/Peer.cs, whose classes carry the game's record names.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;

static class RunCodecBench {
  static List<DataManager.CircuitRecordData> MakeRun(int n) {
    var run = new List<DataManager.CircuitRecordData>();
    for (int i = 0; i < n; ++i) {
      var s = new DataManager.CircuitRecordData();
      s.time = (float)i * 0.05f;
      s.positionX = (float)i * 0.7f;
      s.positionY = 1.5f;
      s.positionZ = (float)i * -0.3f;
      s.rotationY = 0.38f;
      s.rotationW = 0.92f;
      run.Add(s);
    }
    return run;
  }

  // CPU milliseconds per call of `work`, over n calls (the process clock is coarse: time the whole loop).
  static double CpuMsPerCall(int n, Action work) {
    var cpu = Process.GetCurrentProcess();
    cpu.Refresh();
    var t0 = cpu.TotalProcessorTime;
    for (int i = 0; i < n; ++i) work();
    cpu.Refresh();
    return (cpu.TotalProcessorTime - t0).TotalMilliseconds / n;
  }

  static void Main(string[] args) {
    var run = MakeRun(1200);
    var f = new BinaryFormatter();
    using (var file = File.Create(args[0])) f.Serialize(file, run);
    int n = int.Parse(args[1]);
    byte[] bytes = File.ReadAllBytes(args[0]);
    Action write = () => { f.Serialize(new MemoryStream(), run); };
    Action read = () => {
      var back = (List<DataManager.CircuitRecordData>)f.Deserialize(new MemoryStream(bytes));
      if (back.Count != run.Count) throw new Exception("round trip lost samples");
    };
    Action both = () => {
      var ms = new MemoryStream();
      f.Serialize(ms, run);
      ms.Position = 0;
      f.Deserialize(ms);
    };
    CpuMsPerCall(Math.Max(1, n / 4), both);  // warm-up: the JIT and the formatter's caches
    var inv = System.Globalization.CultureInfo.InvariantCulture;
    Console.WriteLine("{\"roundTripMs\":" + CpuMsPerCall(n, both).ToString("F5", inv) +
                      ",\"writeMs\":" + CpuMsPerCall(n, write).ToString("F5", inv) +
                      ",\"readMs\":" + CpuMsPerCall(n, read).ToString("F5", inv) + "}");
  }
}
