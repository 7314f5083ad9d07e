/*
 * The version of trackfold: of the programs, the C library, the packages and
 * the page. Kept here alone, so that the build, the programs and the C
 * interface read it from one place; a change here configures the build anew.
 */
#ifndef TRACKFOLD_VERSION_H
#define TRACKFOLD_VERSION_H

#define TRACKFOLD_VERSION_MAJOR 1
#define TRACKFOLD_VERSION_MINOR 11
#define TRACKFOLD_VERSION_PATCH 0
#define TRACKFOLD_VERSION_NUMBER \
    (TRACKFOLD_VERSION_MAJOR * 10000 + TRACKFOLD_VERSION_MINOR * 100 + TRACKFOLD_VERSION_PATCH)

#define TRACKFOLD_VERSION_TEXT_(x) #x
#define TRACKFOLD_VERSION_TEXT(a, b, c) TRACKFOLD_VERSION_TEXT_(a) "." TRACKFOLD_VERSION_TEXT_(b) "." TRACKFOLD_VERSION_TEXT_(c)
/* "1.9.0" */
#define TRACKFOLD_VERSION_STRING \
    TRACKFOLD_VERSION_TEXT(TRACKFOLD_VERSION_MAJOR, TRACKFOLD_VERSION_MINOR, TRACKFOLD_VERSION_PATCH)

#endif /* TRACKFOLD_VERSION_H */
