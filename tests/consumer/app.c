/* A program of someone else's that folds an image with the installed
   library alone: app STORED FULL. */
#include <stdio.h>
#include <stdlib.h>

#include <trackfold.h>

/* The caller owns the returned buffer and must free it; NULL means that the open or the allocation
   failed. A read that stops early just gives a smaller size. */
static unsigned char* read_file(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    /* One byte more than a full-track image, so a longer file yields a size above
       TRACKFOLD_FULL_SIZE instead of passing for one of exactly that size. */
    unsigned char* bytes = malloc(TRACKFOLD_FULL_SIZE + 1);
    *size = bytes ? fread(bytes, 1, TRACKFOLD_FULL_SIZE + 1, file) : 0;
    fclose(file);
    return bytes;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: app STORED FULL\n");
        return 2;
    }
    /* The macro was fixed when this program was compiled, while the function answers from the
       library it is linked with. */
    if (trackfold_version_number() != TRACKFOLD_VERSION_NUMBER) {
        fprintf(stderr, "app: header %d, library %s\n", TRACKFOLD_VERSION_NUMBER, trackfold_version_string());
        return 1;
    }
    size_t size = 0;
    unsigned char* stored = read_file(argv[1], &size);
    unsigned char* full = malloc(TRACKFOLD_FULL_SIZE);
    if (!stored || !full) {
        fprintf(stderr, "app: %s: cannot read\n", argv[1]);
        return 1;
    }
    trackfold_info info;
    int status = trackfold_identify(stored, size, &info);
    /* A failed identify is not reported here: the fold below gets the same bytes, and its status
       picks the message. */
    if (status == TRACKFOLD_OK && info.layout != TRACKFOLD_LAYOUT_STORED) {
        fprintf(stderr, "app: %s: not a stored-track image\n", argv[1]);
        return 1;
    }
    status = trackfold_fold(stored, size, full, TRACKFOLD_FULL_SIZE);
    if (status != TRACKFOLD_OK) {
        fprintf(stderr, "app: %s: %s\n", argv[1], trackfold_strerror(status));
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    /* Buffered bytes may reach the disk only at fclose, so its result counts as part of the write. */
    if (!out || fwrite(full, 1, TRACKFOLD_FULL_SIZE, out) != TRACKFOLD_FULL_SIZE || fclose(out) != 0) {
        fprintf(stderr, "app: %s: cannot write\n", argv[2]);
        return 1;
    }
    printf("disk type %d folded with trackfold %s\n", info.disk_type, trackfold_version_string());
    free(stored);
    free(full);
    return 0;
}
