package zorvane;

import java.util.Collections;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Set;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * One answer of a verifying call: immutable, safe to share between threads.
 *
 * <p>{@link #text()} is the result document exactly as the library wrote it; the other reads are typed views of
 * its top-level members. A document that is not trusted is an answer with {@code ok()} false and a {@link Code},
 * never an exception.
 */
public final class Answer {
  private final String text;
  private final Map<String, Object> members;

  Answer(String text) {
    this.text = text;
    this.members = Collections.unmodifiableMap(ResultReader.members(text));
  }

  /** True when the document may be trusted. */
  public boolean ok() {
    return Boolean.TRUE.equals(members.get("ok"));
  }

  /** The error code of a document that is not trusted; null when {@link #ok()}. */
  public @Nullable Code code() {
    Object error = members.get("error");
    return error instanceof String ? Code.fromText((String) error) : null;
  }

  /** The result document exactly as the library wrote it. */
  public @Nonnull String text() {
    return text;
  }

  /**
   * The new client state of a successful policy apply, exactly as the library wrote it: store it and pass it as
   * {@code state} to the next {@code policyApply}. Null for every other answer; on a failure keep the state you had.
   */
  public @Nullable String state() {
    Object state = members.get("state");
    return state instanceof ResultReader.Nested ? ((ResultReader.Nested) state).text : null;
  }

  /** The names of the top-level members, "ok" among them. */
  public @Nonnull Set<String> names() {
    return members.keySet();
  }

  /** Whether the result has the member {@code name} (whose value may be JSON null). */
  public boolean has(@Nonnull String name) {
    return members.containsKey(name);
  }

  /** The string member {@code name}; null if it is absent, JSON null or not a string. */
  public @Nullable String getString(@Nonnull String name) {
    Object value = members.get(name);
    return value instanceof String ? (String) value : null;
  }

  /**
   * The integer member {@code name}, exact over the whole signed 64-bit range.
   *
   * @throws NoSuchElementException if it is absent or not an integer
   */
  public long getLong(@Nonnull String name) {
    Object value = members.get(name);
    if (value instanceof Long) return (Long) value;
    throw new NoSuchElementException("the result has no integer member " + name + ": " + text);
  }

  /** The result text. */
  @Override
  public String toString() {
    return text;
  }

  /** Two answers are equal when their texts are. */
  @Override
  public boolean equals(@Nullable Object other) {
    return other instanceof Answer && ((Answer) other).text.equals(text);
  }

  @Override
  public int hashCode() {
    return text.hashCode();
  }
}
