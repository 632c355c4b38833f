/**
 * Java binding of zorvane, which decides whether documents signed by the host's service may be trusted: device
 * policies, release certificates, update manifests and time attestations.
 *
 * <p>Every parameter is non-null unless marked {@code @Nullable}. The JSR-305 annotations ({@code @Nonnull},
 * {@code @Nullable}) on every parameter and result tell Kotlin the same: {@code String}, not {@code String?}, for the
 * texts, and {@code String?} for {@link zorvane.Answer#state()}. They are read from the class files; the annotation
 * jar is not needed at run time.
 */
@ParametersAreNonnullByDefault
package zorvane;

import javax.annotation.ParametersAreNonnullByDefault;
