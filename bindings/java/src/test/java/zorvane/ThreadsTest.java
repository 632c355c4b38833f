package zorvane;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

class ThreadsTest {
  /** Many threads calling at once get the answers one thread gets. */
  @Test
  void manyThreadsAgreeWithOne() throws Exception {
    List<Vectors.Case> cases = Vectors.cases()
                                   .stream()
                                   .filter(c -> Vectors.TEXT_ARGS.containsKey(c.export()))
                                   .filter(c -> ConformanceTest.firstNul(c) == null)
                                   .toList();
    List<String> want = cases.stream().map(c -> ConformanceTest.callBytes(c).text()).toList();
    int threads = Math.max(8, 4 * Runtime.getRuntime().availableProcessors());
    ExecutorService pool = Executors.newFixedThreadPool(threads);
    try {
      List<Future<List<String>>> runs = new ArrayList<>();
      for (int t = 0; t < threads; t++) {
        int offset = t * cases.size() / threads;
        runs.add(pool.submit(() -> {
          // Each thread starts elsewhere, so different calls overlap.
          String[] got = new String[cases.size()];
          for (int k = 0; k < cases.size(); k++) {
            int i = (k + offset) % cases.size();
            got[i] = ConformanceTest.callBytes(cases.get(i)).text();
          }
          return List.of(got);
        }));
      }
      for (Future<List<String>> run : runs) assertEquals(want, run.get());
    } finally {
      pool.shutdownNow();
    }
  }
}
