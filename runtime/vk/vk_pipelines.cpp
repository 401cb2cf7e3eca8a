// vk_pipelines.cpp - the fixed graphics pipelines that draw into the VRAM
// image: one per primitive kind, semi-transparency mode, mask mode and
// colour-write switch, made on first use and cached.
//
// Design notes
//  (1) The VRAM image's colour channels hold the console's 5-bit channels
//      scaled to 0..1 and its alpha the mask bit; stencil bit 0 holds the same
//      bit. Mask mode 0 writes the stencil with the draw's reference (no
//      test); modes 1 and 2 draw only where the stored bit is 0 (reference 0,
//      compare EQUAL), mode 2 then sets it (INVERT of 0).
//  (2) The four semi-transparency modes are fixed-function blends:
//      B/2 + F/2 with a constant alpha of 0.5, B + F, B - F (reverse
//      subtract, clamped by the UNORM attachment) and B + F/4 with a
//      constant alpha of 0.25. Alpha is always the source's (the mask bit).
//  (3) A pipeline that cannot be made is logged and left empty, so the next
//      request tries again; callers skip the draw.
#include "vk_internal.h"

namespace vkr {

VkPipeline s_pipe_cache[VK_PIPE_COUNT];

int32_t vk_pipeline_index(int32_t kind, int32_t blend, int32_t mask, int32_t nocolor)
{
    if (kind < 0 || kind > 2 || blend < 0 || blend > 4 || mask < 0 || mask > 2 || nocolor < 0 || nocolor > 1) return -1;
    return kind * 60 + blend * 6 + mask * 2 + nocolor;
}

// The vertex formats of the geometry and textured kinds (the blit has none).
static void vertex_input(int32_t kind, VkPipelineVertexInputStateCreateInfo* vi, VkVertexInputBindingDescription* b,
                         VkVertexInputAttributeDescription* a)
{
    vi->sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    if (kind == VK_KIND_BLIT) return;
    if (kind == VK_KIND_GEO) {
        *b = {0, sizeof(GeoVertex), VK_VERTEX_INPUT_RATE_VERTEX};
        a[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        a[1] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
        vi->vertexAttributeDescriptionCount = 2;
    } else {
        *b = {0, sizeof(TexVertex), VK_VERTEX_INPUT_RATE_VERTEX};
        a[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        a[1] = {1, 0, VK_FORMAT_R32G32_SFLOAT, 8};
        a[2] = {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
        a[3] = {3, 0, VK_FORMAT_R32G32_SFLOAT, 32};
        a[4] = {4, 0, VK_FORMAT_R32G32_SFLOAT, 40};
        a[5] = {5, 0, VK_FORMAT_R32_SFLOAT, 48};
        a[6] = {6, 0, VK_FORMAT_R32_SFLOAT, 52};
        a[7] = {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56};
        a[8] = {8, 0, VK_FORMAT_R32_SFLOAT, 72};
        vi->vertexAttributeDescriptionCount = 9;
    }
    vi->vertexBindingDescriptionCount = 1;
    vi->pVertexBindingDescriptions = b;
    vi->pVertexAttributeDescriptions = a;
}

// Blend state of blend 1..4 (note 2); 0 is no blending.
static void blend_state(int32_t blend, VkPipelineColorBlendAttachmentState* at, float* constant)
{
    *constant = 1.0f;
    if (blend == 0) return;
    at->blendEnable = VK_TRUE;
    at->srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    at->dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    at->alphaBlendOp = VK_BLEND_OP_ADD;
    at->colorBlendOp = VK_BLEND_OP_ADD;
    switch (blend) {
    case 1:
        at->srcColorBlendFactor = at->dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
        *constant = 0.5f;
        break;
    case 2:
        at->srcColorBlendFactor = at->dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        break;
    case 3:
        at->srcColorBlendFactor = at->dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        at->colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
        break;
    default:
        at->srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
        at->dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        *constant = 0.25f;
        break;
    }
}

static VkPipeline make_pipeline(int32_t kind, int32_t blend, int32_t mask, int32_t nocolor)
{
    static const VkShaderModule* const k_vs[3] = {&s_sm_geo_vs, &s_sm_tex_vs, &s_sm_blit_vs};
    static const VkShaderModule* const k_fs[3] = {&s_sm_geo_fs, &s_sm_tex_fs, &s_sm_blit_fs};
    VkPipelineShaderStageCreateInfo st[2]{};
    for (int i = 0; i < 2; i++) {
        st[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        st[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        st[i].module = i == 0 ? *k_vs[kind] : *k_fs[kind];
        st[i].pName = "main";
    }
    VkPipelineVertexInputStateCreateInfo vi{};
    VkVertexInputBindingDescription binding{};
    VkVertexInputAttributeDescription attrs[9]{};
    vertex_input(kind, &vi, &binding, attrs);
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkStencilOpState so{};
    so.failOp = VK_STENCIL_OP_KEEP;
    so.depthFailOp = VK_STENCIL_OP_KEEP;
    so.compareMask = 1;
    so.writeMask = 1;
    so.compareOp = mask == VK_MASK_NONE ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
    so.passOp = mask == VK_MASK_NONE ? VK_STENCIL_OP_REPLACE
                                     : (mask == VK_MASK_CHECK ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT);
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.stencilTestEnable = VK_TRUE;
    ds.front = ds.back = so;
    VkPipelineColorBlendAttachmentState at{};
    float constant = 1.0f;
    blend_state(blend, &at, &constant);
    at.colorWriteMask = nocolor ? 0
                                : (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                   VK_COLOR_COMPONENT_A_BIT);
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &at;
    for (float& c : cb.blendConstants) c = constant;
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;
    static const VkPipelineLayout* const k_layout[3] = {&s_pl_geo, &s_pl_tex, &s_pl_blit};
    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = st;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = *k_layout[kind];
    ci.renderPass = s_rpass;
    VkPipeline p = VK_NULL_HANDLE;
    if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS) {
        vk_log("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    return p;
}

VkPipeline get_pipeline(int32_t kind, int32_t blend, int32_t mask, int32_t nocolor)
{
    const int32_t i = vk_pipeline_index(kind, blend, mask, nocolor);
    if (i < 0 || s_dev == VK_NULL_HANDLE || s_rpass == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    if (s_pipe_cache[i] == VK_NULL_HANDLE) s_pipe_cache[i] = make_pipeline(kind, blend, mask, nocolor);
    return s_pipe_cache[i];
}

void vk_pipelines_destroy(void)
{
    for (VkPipeline& p : s_pipe_cache) {
        if (p != VK_NULL_HANDLE) p_vkDestroyPipeline(s_dev, p, nullptr);
        p = VK_NULL_HANDLE;
    }
}

}  // namespace vkr
