/* A library of the user's, packed beside the program. */
int greet_count(void) {
    return 1;
}
