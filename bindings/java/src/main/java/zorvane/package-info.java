/**
 * Java binding of zorvane, which decides whether documents signed by the host's service may be trusted: device
 * policies, release certificates, update manifests and time attestations.
 *
 * <p>Every parameter is non-null unless marked {@code @Nullable}; the JSR-305 annotations on this package tell
 * Kotlin the same ({@code String}, not {@code String?}).
 */
@ParametersAreNonnullByDefault
package zorvane;

import javax.annotation.ParametersAreNonnullByDefault;
