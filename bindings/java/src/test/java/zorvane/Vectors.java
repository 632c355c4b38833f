package zorvane;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;

/** The conformance vectors, read with a small JSON reader of the tests' own. */
final class Vectors {
  /** JSON null, where a map value must tell it from an absent member. */
  static final Object NULL = new Object() {
    @Override
    public String toString() {
      return "null";
    }
  };

  /** One case; a text argument is a byte[] (null for a null pointer) or a String. */
  record Case(String file, String name, String export, Map<String, Object> args, Object expected) {
    String label() {
      return file + " / " + name;
    }

    byte[] bytes(String arg) {
      Object value = args.get(arg);
      if (value == NULL) return null;
      if (value instanceof String text) return text.getBytes(StandardCharsets.UTF_8);
      return (byte[]) value;
    }

    String string(String arg) {
      return args.get(arg) instanceof String text ? text : null;
    }

    long integer(String arg) {
      return ((BigInteger) args.get(arg)).longValueExact();
    }
  }

  /** Text arguments of each verifying export, in the order it reads them, with the Java parameter names. */
  static final Map<String, List<String>> TEXT_ARGS = Map.of("zorvane_policy_apply",
      List.of("state", "envelope", "keys"), "zorvane_release_verify", List.of("envelope", "keys", "now"),
      "zorvane_update_verify", List.of("envelope", "keys", "platform"), "zorvane_attestation_verify",
      List.of("envelope", "keys", "device_id", "nonce"));

  static String javaName(String arg) {
    return arg.equals("device_id") ? "deviceId" : arg;
  }

  /** ZORVANE_CONFORMANCE_DIR (an installed share/zorvane/conformance), else the checkout's vectors. */
  static Path dir() {
    String dir = System.getenv("ZORVANE_CONFORMANCE_DIR");
    return dir != null && !dir.isEmpty() ? Path.of(dir) : Path.of("..", "..", "tests", "vectors", "conformance");
  }

  static List<Case> cases() {
    List<Case> cases = new ArrayList<>();
    try (Stream<Path> files = Files.list(dir())) {
      for (Path file : files.sorted().toList()) {
        String name = file.getFileName().toString();
        if (!name.endsWith(".json") || name.equals("codes.json")) continue;
        Map<?, ?> doc = (Map<?, ?>) parse(Files.readString(file));
        for (Object item : (List<?>) doc.get("cases")) {
          Map<?, ?> c = (Map<?, ?>) item;
          Map<String, Object> args = new LinkedHashMap<>();
          ((Map<?, ?>) c.get("args")).forEach((arg, value) -> {
            Object text = value instanceof Map<?, ?> raw ? HexFormat.of().parseHex((String) raw.get("hex")) : value;
            args.put((String) arg, text);
          });
          cases.add(new Case(name, (String) c.get("name"), (String) c.get("export"), args, c.get("expected")));
        }
      }
    } catch (IOException e) {
      throw new UncheckedIOException("no conformance vectors in " + dir().toAbsolutePath(), e);
    }
    if (cases.isEmpty()) throw new IllegalStateException("no conformance vectors in " + dir().toAbsolutePath());
    return cases;
  }

  static Case named(String name) {
    return cases().stream().filter(c -> c.name().equals(name)).findFirst().orElseThrow();
  }

  /** Objects as LinkedHashMap, arrays as List, integers as BigInteger, null as NULL. */
  static Object parse(String text) {
    Reader reader = new Reader(text);
    Object value = reader.value();
    reader.space();
    if (reader.at != text.length()) throw new IllegalArgumentException("text after the JSON value");
    return value;
  }

  private static final class Reader {
    final String text;
    int at;

    Reader(String text) {
      this.text = text;
    }

    void space() {
      while (at < text.length() && " \t\r\n".indexOf(text.charAt(at)) >= 0) at++;
    }

    Object value() {
      space();
      char c = text.charAt(at);
      if (c == '{') {
        Map<String, Object> members = new LinkedHashMap<>();
        at++;
        space();
        if (text.charAt(at) == '}') {
          at++;
          return members;
        }
        do {
          space();
          String name = (String) value();
          space();
          at++; // ':'
          members.put(name, value());
          space();
        } while (text.charAt(at++) == ',');
        return members;
      }
      if (c == '[') {
        List<Object> items = new ArrayList<>();
        at++;
        space();
        if (text.charAt(at) == ']') {
          at++;
          return items;
        }
        do {
          items.add(value());
          space();
        } while (text.charAt(at++) == ',');
        return items;
      }
      if (c == '"') return string();
      for (String word : new String[] {"true", "false", "null"}) {
        if (text.startsWith(word, at)) {
          at += word.length();
          return word.equals("null") ? NULL : Boolean.valueOf(word);
        }
      }
      int start = at;
      while (at < text.length() && "-0123456789".indexOf(text.charAt(at)) >= 0) at++;
      return new BigInteger(text.substring(start, at));
    }

    String string() {
      StringBuilder out = new StringBuilder();
      at++;
      while (true) {
        char c = text.charAt(at++);
        if (c == '"') return out.toString();
        if (c != '\\') {
          out.append(c);
          continue;
        }
        char e = text.charAt(at++);
        switch (e) {
          case 'b' -> out.append('\b');
          case 'f' -> out.append('\f');
          case 'n' -> out.append('\n');
          case 'r' -> out.append('\r');
          case 't' -> out.append('\t');
          case 'u' -> {
            out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
            at += 4;
          }
          default -> out.append(e);
        }
      }
    }
  }

  private Vectors() {}
}
