/* The user's program: prints its greeting file and ends with GREETER_EXIT. */
#include <stdio.h>
#include <string.h>

#ifndef GREETER_EXIT
#define GREETER_EXIT 3
#endif

int main(int argc, char** argv) {
    char path[4096];
    (void)argc;
    snprintf(path, sizeof path, "%s", argv[0]);
    char* slash = strrchr(path, '/');
    /* Keeps argv[0] up to its last '/', if any: "bin/greeter" gives "bin/greeting.txt", a bare
       "greeter" just "greeting.txt". */
    size_t at = slash != NULL ? (size_t)(slash - path) + 1 : 0;
    snprintf(path + at, sizeof path - at, "greeting.txt");
    FILE* f = fopen(path, "r");
    /* Prints "(none)" when the file cannot be opened, nothing when it is empty. */
    char line[256] = "(none)";
    if (f != NULL) {
        if (fgets(line, sizeof line, f) == NULL)
            line[0] = '\0';
        fclose(f);
    }
    printf("greeter: %s", line);
    return GREETER_EXIT;
}
