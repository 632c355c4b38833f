package zorvane;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * Finds and loads the native glue, once per class loader, in this order:
 *
 * <ol>
 *   <li>the file the system property {@code zorvane.library} names, for a host that ships its own build;
 *   <li>the glue packed in this JAR under {@code zorvane/native/<platform>/} (such as {@code linux-x86-64}),
 *       extracted into a new temporary folder together with anything packed beside it;
 *   <li>{@code System.loadLibrary("zorvane_jni")}: on Android always (the app's {@code jniLibs}), elsewhere where
 *       the JAR has no folder for this platform ({@code java.library.path}).
 * </ol>
 */
public final class NativeLibrary {
  /** The system property naming a glue library file to load instead of the packed one. */
  public static final String PROPERTY = "zorvane.library";

  private NativeLibrary() {}

  static void load() {
    String own = System.getProperty(PROPERTY);
    if (own != null && !own.isEmpty()) {
      System.load(new File(own).getAbsolutePath());
      return;
    }
    // Android's C library is not glibc: an app ships the glue built with the
    // NDK in its jniLibs, never the JAR's Linux builds.
    if ("Dalvik".equals(System.getProperty("java.vm.name"))) {
      System.loadLibrary("zorvane_jni");
      return;
    }
    String folder = "/zorvane/native/" + platform() + "/";
    // The self-contained glue is one file; a glue built against a shared
    // zorvane has it packed beside, and it is loaded first.
    List<String> files = System.mapLibraryName("x").endsWith(".dll")
        ? Arrays.asList("zorvane.dll", "zorvane_jni.dll")
        : System.mapLibraryName("x").endsWith(".dylib")
        ? Arrays.asList("libzorvane.0.dylib", "libzorvane_jni.dylib")
        : Arrays.asList("libzorvane.so.0", "libzorvane_jni.so");
    if (NativeLibrary.class.getResource(folder + files.get(1)) == null) {
      System.loadLibrary("zorvane_jni");
      return;
    }
    try {
      Path dir = Files.createTempDirectory("zorvane-");
      dir.toFile().deleteOnExit();
      for (String name : files) {
        try (InputStream in = NativeLibrary.class.getResourceAsStream(folder + name)) {
          if (in == null) continue;
          Path file = dir.resolve(name);
          Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
          file.toFile().deleteOnExit();
          System.load(file.toString());
        }
      }
    } catch (IOException e) {
      throw new UncheckedIOException("cannot extract the zorvane native library", e);
    }
  }

  /** The JAR's folder name for this operating system and processor, such as {@code linux-aarch64}. */
  public static String platform() {
    String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
    String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
    String system = os.startsWith("windows") ? "windows" : os.startsWith("mac") ? "macos" : os.replace(' ', '-');
    String cpu = arch.equals("amd64") || arch.equals("x86_64") ? "x86-64"
        : arch.equals("aarch64") || arch.equals("arm64")       ? "aarch64"
                                                                : arch;
    return system + "-" + cpu;
  }
}
