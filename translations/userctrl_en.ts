<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>QLoginDlg</name>
    <message>
        <source>用户登录</source>
        <translation>User Login</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密 码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>错误警告</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;用户名不能为空！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;User name must not be empty!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;密码不能为空！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;Password must not be empty!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;密码错误！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;Wrong password!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;无法打开账户数据库“%1”！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;Cannot open the account database “%1”!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>用户名不能为空！</source>
        <translation>User name must not be empty!</translation>
    </message>
    <message>
        <source>密码不能为空！</source>
        <translation>Password must not be empty!</translation>
    </message>
    <message>
        <source>该用户已存在，请另起名字！！！！！</source>
        <translation>This user already exists. Please choose another name!</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，请重新输入密码！</source>
        <translation>The passwords do not match. Please enter them again!</translation>
    </message>
    <message>
        <source>你还没登录，请登录或请联系管理员！</source>
        <translation>You are not logged in. Please log in or contact an administrator!</translation>
    </message>
    <message>
        <source>你当前没有权限添加用户，请登录！</source>
        <translation>You may not add users. Please log in!</translation>
    </message>
    <message>
        <source>请选中你要删除的用户！</source>
        <translation>Please select the user to delete!</translation>
    </message>
    <message>
        <source>你当前没有权限删除root用户，请联系超超级管理员！</source>
        <translation>You may not delete the root user. Please contact the super administrator!</translation>
    </message>
    <message>
        <source>你当前没有权限删除自己的账户，请联系管理员！</source>
        <translation>You may not delete your own account. Please contact an administrator!</translation>
    </message>
    <message>
        <source>确定删除用户: %1 ?</source>
        <translation>Delete user %1?</translation>
    </message>
    <message>
        <source>你没有选中需要修改的用户，请联系管理员！</source>
        <translation>You have not selected a user to edit. Please contact an administrator!</translation>
    </message>
    <message>
        <source>无法打开账户数据库“%1”，不能管理用户！</source>
        <translation>Cannot open the account database “%1”, so users cannot be managed!</translation>
    </message>
    <message>
        <source>无法将更改保存到账户数据库，请稍后重试！</source>
        <translation>Cannot save the change to the account database. Please try again later!</translation>
    </message>
    <message>
        <source>%1 添加完成！！！</source>
        <translation>%1 added!</translation>
    </message>
    <message>
        <source>%1 已删除！</source>
        <translation>%1 deleted!</translation>
    </message>
    <message>
        <source>%1 修改完成！！！</source>
        <translation>%1 updated!</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Not logged in</translation>
    </message>
    <message>
        <source>添加新用户</source>
        <translation>Add User</translation>
    </message>
    <message>
        <source>修改用户信息</source>
        <translation>Edit User</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>等级</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>职位</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>权限等级</source>
        <translation>Permission level</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>根管理员</source>
        <translation>Root administrator</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;无法读取账户数据库“%1”，请稍后重试！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;Cannot read the account database “%1”; please try again later!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;登录失败次数过多，请 %1 秒后重试！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;Too many failed logins; try again in %1 seconds!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;无法保存新密码，请稍后重试！！！&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;Cannot save the new password; please try again later!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>修改初始密码</source>
        <translation>Change Initial Password</translation>
    </message>
    <message>
        <source>密码长度不能少于 %1 个字符！</source>
        <translation>The password must have at least %1 characters!</translation>
    </message>
    <message>
        <source>新密码不能与初始密码相同，请输入新的密码！</source>
        <translation>The new password must not be the initial password; please enter another one!</translation>
    </message>
</context>
<context>
    <name>QUserAddNew</name>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码输入：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>密码确认：</source>
        <translation>Confirm:</translation>
    </message>
    <message>
        <source>权限等级：</source>
        <translation>Level:</translation>
    </message>
    <message>
        <source>设置默认密码</source>
        <translation>Set default password</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>默认密码</source>
        <translation>Default: </translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>权限等级</source>
        <translation>Permission level</translation>
    </message>
</context>
<context>
    <name>QUserManagerDlg</name>
    <message>
        <source>用户管理</source>
        <translation>User Management</translation>
    </message>
    <message>
        <source>当前登录用户：</source>
        <translation>Current user:</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除用户</source>
        <translation>Delete user</translation>
    </message>
    <message>
        <source>添加用户</source>
        <translation>Add user</translation>
    </message>
    <message>
        <source>用户列表</source>
        <translation>Accounts</translation>
    </message>
</context>
</TS>
