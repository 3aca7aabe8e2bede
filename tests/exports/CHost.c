/* The public header compiled as C: the result codes, the handle types and
   the three exported functions are usable from a C host. */
#include "rtvoice/IVoiceEngine.h"

#include <stdio.h>

typedef int (RTVOICE_CALL *CreateFn)(RtvTransportHandle*, RtvEngineHandle**);
typedef void (RTVOICE_CALL *DestroyFn)(RtvEngineHandle*);
typedef int (RTVOICE_CALL *DeviceCheckFn)(int, int);

int main(void)
{
    /* Taking the addresses makes the linker resolve each import. */
    CreateFn create = CreateIVoiceEngine;
    DestroyFn destroy = DestroyIVoiceEngine;
    DeviceCheckFn check = IsVoiceDeviceEqualNormal;
    enum RtVoiceResult codes[] = { RTV_OK, RTV_ERR_FAILED, RTV_ERR_NO_CHANNEL,
                                   RTV_ERR_NO_TRANSPORT, RTV_ERR_DEVICES_UNAVAILABLE,
                                   RTV_ERR_STREAM };
    static const int expected[] = { 0, 10001, 10002, 10008, 10009, -1 };
    RtvEngineHandle* engine = NULL;
    int used;
    size_t i;

    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        if ((int)codes[i] != expected[i]) {
            printf("result code %d is %d, expected %d\n", (int)i, (int)codes[i], expected[i]);
            return 1;
        }
    }
    if (check == NULL) {
        return 1;
    }
    /* The façade without an engine: one use handed out and given back. */
    used = create(NULL, &engine);
    if (used != 1 || engine == NULL) {
        printf("CreateIVoiceEngine gave %d and %p, expected 1 and the facade\n", used, (void*)engine);
        return 1;
    }
    destroy(engine);
    destroy(NULL);
    printf("C host: created and destroyed the shared engine\n");
    return 0;
}
