/* The floor for bench/tray_bench.sh: what any GTK 3 program pays on this machine to wait
 * with one hidden window. It runs until it is killed. */
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  g_set_prgname("kelpa-bare-hidden-window");
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760); /* the dashboard's window */
  gtk_widget_realize(window);
  fprintf(stderr, "hidden window ready\n");
  gtk_main();
  return 0;
}
