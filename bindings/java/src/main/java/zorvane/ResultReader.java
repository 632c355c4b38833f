package zorvane;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Reads the top-level members of a result document, which the library writes as one compact JSON object. Strings
 * become {@code String}, integers {@code Long} (exact; never through a double), true and false {@code Boolean},
 * null {@code null}, and nested objects and arrays keep their exact text.
 */
final class ResultReader {
  /** A nested object or array, as written. */
  static final class Nested {
    final String text;

    Nested(String text) {
      this.text = text;
    }
  }

  private final String text;
  private int at;

  private ResultReader(String text) {
    this.text = text;
  }

  static Map<String, Object> members(String text) {
    ResultReader reader = new ResultReader(text);
    Map<String, Object> members = new LinkedHashMap<>();
    reader.expect('{');
    if (reader.peek() != '}') {
      do {
        String name = reader.string();
        reader.expect(':');
        members.put(name, reader.value());
      } while (reader.take(','));
    }
    reader.expect('}');
    if (reader.at != text.length()) throw reader.fail();
    return members;
  }

  private Object value() {
    char c = peek();
    switch (c) {
      case '"':
        return string();
      case '{':
      case '[':
        return nested();
      case 't':
        word("true");
        return Boolean.TRUE;
      case 'f':
        word("false");
        return Boolean.FALSE;
      case 'n':
        word("null");
        return null;
      default:
        return number();
    }
  }

  private Object number() {
    int start = at;
    boolean integer = true;
    while (at < text.length() && "+-0123456789.eE".indexOf(text.charAt(at)) >= 0) {
      if ("+.eE".indexOf(text.charAt(at)) >= 0) integer = false;
      at++;
    }
    if (start == at) throw fail();
    String digits = text.substring(start, at);
    // The library writes only signed 64-bit integers; anything else stays text.
    if (integer) {
      try {
        return Long.parseLong(digits);
      } catch (NumberFormatException tooLarge) {
        return new Nested(digits);
      }
    }
    return new Nested(digits);
  }

  /** Skips a nested value, minding strings, and keeps its text. */
  private Nested nested() {
    int start = at;
    int depth = 0;
    do {
      char c = text.charAt(at);
      if (c == '"') {
        string();
        continue;
      }
      if (c == '{' || c == '[') depth++;
      if (c == '}' || c == ']') depth--;
      at++;
    } while (depth > 0 && at < text.length());
    if (depth != 0) throw fail();
    return new Nested(text.substring(start, at));
  }

  private String string() {
    expect('"');
    StringBuilder out = new StringBuilder();
    while (true) {
      char c = next();
      if (c == '"') return out.toString();
      if (c != '\\') {
        out.append(c);
        continue;
      }
      char e = next();
      switch (e) {
        case 'b':
          out.append('\b');
          break;
        case 'f':
          out.append('\f');
          break;
        case 'n':
          out.append('\n');
          break;
        case 'r':
          out.append('\r');
          break;
        case 't':
          out.append('\t');
          break;
        case 'u':
          if (at + 4 > text.length()) throw fail();
          out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
          at += 4;
          break;
        default:
          out.append(e);
      }
    }
  }

  private void word(String word) {
    if (!text.startsWith(word, at)) throw fail();
    at += word.length();
  }

  private char peek() {
    if (at >= text.length()) throw fail();
    return text.charAt(at);
  }

  private char next() {
    char c = peek();
    at++;
    return c;
  }

  private boolean take(char c) {
    if (at < text.length() && text.charAt(at) == c) {
      at++;
      return true;
    }
    return false;
  }

  private void expect(char c) {
    if (!take(c)) throw fail();
  }

  private IllegalStateException fail() {
    return new IllegalStateException("unreadable result at " + at + ": " + text);
  }
}
