package zorvane;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.Test;

class CodesTest {
  static List<?> codesJson() {
    Path path = Vectors.dir().resolve("codes.json");
    try {
      return (List<?>) ((Map<?, ?>) Vectors.parse(Files.readString(path))).get("codes");
    } catch (IOException e) {
      return fail("codes.json is needed to check the codes: set ZORVANE_CONFORMANCE_DIR to an installed "
          + "share/zorvane/conformance or a build's (" + path.toAbsolutePath() + ": " + e + ")");
    }
  }

  @Test
  void theEnumIsTheListOfCodes() {
    List<String> listed = codesJson().stream().map(entry -> (String) ((Map<?, ?>) entry).get("code")).toList();
    assertEquals(listed, Arrays.stream(Code.values()).map(Code::text).toList());
    for (Code code : Code.values()) assertEquals(code, Code.fromText(code.text()));
  }

  /** Each member codes.json names is read from a real answer with the read its type calls for. */
  @Test
  void theMembersOfCodesReadWithTheirType() {
    Set<String> checked = new HashSet<>();
    Set<String> withMember = new HashSet<>();
    for (Object item : codesJson()) {
      Map<?, ?> entry = (Map<?, ?>) item;
      if (!(entry.get("member") instanceof Map<?, ?> member)) continue;
      Code code = Code.fromText((String) entry.get("code"));
      String name = (String) member.get("name");
      withMember.add(code.text());
      for (Vectors.Case c : Vectors.cases()) {
        if (!(c.expected() instanceof String want) || !want.contains("\"error\":\"" + code.text() + "\"")) continue;
        Answer answer = ConformanceTest.callBytes(c);
        assertEquals(code, answer.code(), c.label());
        switch ((String) member.get("type")) {
          case "integer" -> answer.getLong(name);
          case "string" -> assertTrue(answer.getString(name) != null, c.label());
          default -> fail("unknown member type in codes.json: " + member);
        }
        checked.add(code.text());
      }
    }
    assertTrue(!withMember.isEmpty(), "codes.json names no member");
    assertEquals(withMember, checked, "codes with a member that no vector answers");
  }
}
