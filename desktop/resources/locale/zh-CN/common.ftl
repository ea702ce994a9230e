# zh-CN: common

language-name = 简体中文 (中国)
save = 保存
cancel = 取消
remove = 移除
enable = 启用
disable = 禁用
