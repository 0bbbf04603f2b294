// Reference peer for the data layer's tests: writes and reads the game's records with the
// platform's own BinaryFormatter, Rfc2898DeriveBytes and AES, so that the C++ reader and
// writer can be checked against real bytes. Run by regenerate.sh under Mono; its output
// files are committed under fixtures/ and read by tests/data without Mono.
//
//   mono Peer.exe write DIR     writes every fixture into DIR
//   mono Peer.exe read FILE...  reads streams (any of the game's) and prints their content
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.Serialization;
using System.Runtime.Serialization.Formatters.Binary;
using System.Security.Cryptography;
using System.Text;

[Serializable]
public class DataManager {
  [Serializable]
  public class PlayerData {
    public int[] stars;
    public float[] times;
    public int selectedCar;
    public int selectedColor;
    public int language;
    public bool music;
    public bool sfx;
    public bool autosign;
    public bool tutorial;
    public int secret;
    public DateTime lastAdTime;
  }

  [Serializable]
  public class SafeData {
    public string userName;
    public int userId;
    public float coin1;
    public float coin2;
    public bool[] ownedCars;
    public bool[,] ownedColors;
  }

  [Serializable]
  public class CircuitRecordData {
    public float time;
    public float positionX;
    public float positionY;
    public float positionZ;
    public float rotationX;
    public float rotationY;
    public float rotationZ;
    public float rotationW;
  }
}

static class Peer {
  const string Password = "plumtreeharboursquall";
  const string Salt = "fernlightcobalt";

  // The content below is mirrored by tests/data/peer_fixture_test.cpp; change both together.
  static DataManager.PlayerData Player(int levels) {
    var p = new DataManager.PlayerData();
    p.stars = new int[levels];
    p.times = new float[levels];
    for (int i = 0; i < levels; i++) {
      p.stars[i] = i % 4;
      p.times[i] = i * 1.5f + 0.25f;
    }
    p.selectedCar = 3;
    p.selectedColor = 2;
    p.language = 1;
    p.music = false;
    p.sfx = true;
    p.autosign = true;
    p.tutorial = false;
    p.secret = 0x4B564C52;
    p.lastAdTime = new DateTime(2025, 3, 14, 15, 9, 26, 535, DateTimeKind.Local).AddTicks(8979);
    return p;
  }

  static DataManager.SafeData Safe(int cars, string name) {
    var s = new DataManager.SafeData();
    s.userName = name;
    s.userId = 42;
    s.coin1 = 1234.5f;
    s.coin2 = 77.25f;
    s.ownedCars = new bool[cars];
    s.ownedColors = new bool[cars, 5];
    for (int i = 0; i < cars; i++) {
      s.ownedCars[i] = i % 3 == 0;
      for (int j = 0; j < 5; j++) s.ownedColors[i, j] = (i + j) % 3 == 0;
    }
    return s;
  }

  static DataManager.CircuitRecordData Sample(int i) {
    var r = new DataManager.CircuitRecordData();
    r.time = i * 0.05f;
    r.positionX = i;
    r.positionY = i * 0.5f;
    r.positionZ = -i;
    r.rotationX = 0.1f * i;
    r.rotationY = -0.2f;
    r.rotationZ = 0.3f;
    r.rotationW = 1.0f;
    return r;
  }

  // A run as the game records it: a list grown one Add at a time.
  static List<DataManager.CircuitRecordData> Run(int n) {
    var list = new List<DataManager.CircuitRecordData>();
    for (int i = 0; i < n; i++) list.Add(Sample(i));
    return list;
  }

  static byte[] Serialize(object o) {
    var ms = new MemoryStream();
    new BinaryFormatter().Serialize(ms, o);
    return ms.ToArray();
  }

  static object Deserialize(byte[] b) {
    var bf = new BinaryFormatter();
    bf.Binder = new AnyLibraryBinder();
    return bf.Deserialize(new MemoryStream(b));
  }

  // Streams written by another build name another library; map them to this one.
  sealed class AnyLibraryBinder : SerializationBinder {
    public override Type BindToType(string assemblyName, string typeName) {
      Type t = Type.GetType(typeName);
      if (t != null) return t;
      t = typeof(DataManager).Assembly.GetType(typeName);
      if (t != null) return t;
      return Type.GetType(typeName + ", " + assemblyName);
    }
  }

  static void KeyIv(out byte[] key, out byte[] iv) {
    var kdf = new Rfc2898DeriveBytes(Password, Encoding.ASCII.GetBytes(Salt), 1000);
    key = kdf.GetBytes(32);
    iv = kdf.GetBytes(16);
  }

  static byte[] Encrypt(byte[] plain) {
    byte[] key, iv;
    KeyIv(out key, out iv);
    using (var aes = new RijndaelManaged()) {
      aes.BlockSize = 128;
      aes.KeySize = 256;
      aes.Mode = CipherMode.CBC;
      aes.Padding = PaddingMode.PKCS7;
      using (var enc = aes.CreateEncryptor(key, iv)) return enc.TransformFinalBlock(plain, 0, plain.Length);
    }
  }

  static byte[] Decrypt(byte[] cipher) {
    byte[] key, iv;
    KeyIv(out key, out iv);
    using (var aes = new RijndaelManaged()) {
      aes.BlockSize = 128;
      aes.KeySize = 256;
      aes.Mode = CipherMode.CBC;
      aes.Padding = PaddingMode.PKCS7;
      using (var dec = aes.CreateDecryptor(key, iv)) return dec.TransformFinalBlock(cipher, 0, cipher.Length);
    }
  }

  static void Write(string dir) {
    Directory.CreateDirectory(dir);
    Action<string, object> put = (name, o) => File.WriteAllBytes(Path.Combine(dir, name), Serialize(o));
    put("player30.bin", Player(30));
    put("player20.bin", Player(20));
    put("safe8.bin", Safe(8, "Zo\u00eb \U0001F3C1"));
    put("safe6.bin", Safe(6, "Zo\u00eb \U0001F3C1"));
    put("safe8-empty-name.bin", Safe(8, ""));
    put("safe8-null-name.bin", Safe(8, null));
    put("version63.bin", (object)63);
    foreach (int n in new[] {0, 1, 4, 5, 9, 257, 513}) put("run" + n + ".bin", Run(n));
    var exact = Run(5);
    exact.TrimExcess();  // element array exactly _size long
    put("run5-exact.bin", exact);
    var roomy = new List<DataManager.CircuitRecordData>(40);  // 35 trailing nulls
    for (int i = 0; i < 5; i++) roomy.Add(Sample(i));
    put("run5-capacity40.bin", roomy);
    // A whole save directory as the game leaves it.
    var saves = Path.Combine(dir, "saves");
    Directory.CreateDirectory(saves);
    File.WriteAllBytes(Path.Combine(saves, "sav.dat"), Serialize(Player(30)));
    File.WriteAllBytes(Path.Combine(saves, "ver.dat"), Serialize((object)63));
    File.WriteAllBytes(Path.Combine(saves, "saf.dat"), Serialize(Encrypt(Serialize(Safe(8, "Zo\u00eb \U0001F3C1")))));
    File.WriteAllBytes(Path.Combine(dir, "cipher-empty.raw"), Encrypt(new byte[0]));
    File.WriteAllBytes(Path.Combine(dir, "cipher-16.raw"), Encrypt(new byte[16]));
  }

  static string Floats(float[] a) {
    var sb = new StringBuilder();
    foreach (var f in a) sb.Append(f.ToString("R")).Append(' ');
    return sb.ToString().TrimEnd();
  }

  static void Read(string path) {
    byte[] bytes = File.ReadAllBytes(path);
    object o = Deserialize(bytes);
    if (o is byte[]) {
      o = Deserialize(Decrypt((byte[])o));
      Console.Write("(decrypted) ");
    }
    var p = o as DataManager.PlayerData;
    var s = o as DataManager.SafeData;
    var run = o as List<DataManager.CircuitRecordData>;
    if (p != null) {
      Console.WriteLine("player stars=" + string.Join(" ", Array.ConvertAll(p.stars, x => x.ToString())) +
                        " times=" + Floats(p.times) + " car=" + p.selectedCar + " color=" + p.selectedColor +
                        " language=" + p.language + " music=" + p.music + " sfx=" + p.sfx + " autosign=" + p.autosign +
                        " tutorial=" + p.tutorial + " secret=" + p.secret + " lastAdTime=" + p.lastAdTime.Ticks +
                        "/" + p.lastAdTime.Kind);
    } else if (s != null) {
      var sb = new StringBuilder();
      for (int i = 0; i < s.ownedColors.GetLength(0); i++)
        for (int j = 0; j < s.ownedColors.GetLength(1); j++) sb.Append(s.ownedColors[i, j] ? '1' : '0');
      Console.WriteLine("safe name=" + (s.userName == null ? "(null)" : s.userName) + " id=" + s.userId +
                        " coin1=" + s.coin1.ToString("R") + " coin2=" + s.coin2.ToString("R") + " cars=" +
                        string.Join("", Array.ConvertAll(s.ownedCars, x => x ? "1" : "0")) + " colors=" + sb);
    } else if (run != null) {
      var sb = new StringBuilder();
      foreach (var r in run) sb.Append(r.time.ToString("R")).Append(',').Append(r.positionX.ToString("R")).Append(' ');
      Console.WriteLine("run n=" + run.Count + " " + sb.ToString().TrimEnd());
    } else if (o is int) {
      Console.WriteLine("version " + o);
    } else {
      Console.WriteLine("unknown " + o.GetType().FullName);
    }
  }

  static int Main(string[] args) {
    if (args.Length >= 2 && args[0] == "write") {
      Write(args[1]);
      return 0;
    }
    if (args.Length >= 2 && args[0] == "read") {
      for (int i = 1; i < args.Length; i++) {
        Console.Write(Path.GetFileName(args[i]) + ": ");
        Read(args[i]);
      }
      return 0;
    }
    Console.Error.WriteLine("usage: mono Peer.exe write DIR | read FILE...");
    return 2;
  }
}
