// The grammar of the mission script language: rules only. The build reports its LALR(1) automaton
// as XML (a conflict fails the build, with a counterexample) and `zrdata grammar` joins it with the
// scanner source zr.lex into Misc\zr.cgt. The compiler recognises the nonterminals by name; rules
// of one nonterminal (Type ::= SimpleName and the like) leave no node of their own in the tree.

%define lr.default-reduction accepting
%expect 0

%token CLASS "class" SHARED "Shared" IF "if" ELSE "else" WHILE "while" FOR "for" RETURN "return"
%token LBRACE "{" RBRACE "}" LPAREN "(" RPAREN ")" SEMICOLON ";" COMMA ","
%token ASSIGN "=" ADD_ASSIGN "+=" SUB_ASSIGN "-=" MUL_ASSIGN "*=" DIV_ASSIGN "/=" MOD_ASSIGN "%="
%token INCREMENT "++" DECREMENT "--"
%token PLUS "+" MINUS "-" TIMES "*" DIVIDE "/" REMAINDER "%"
%token LESS "<" LESS_EQUAL "<=" EQUAL "==" NOT_EQUAL "!=" GREATER_EQUAL ">=" GREATER ">"
%token AND "&&" OR "||"
%token Identifier StartWithNoZeroDecimalIntegerLiteral

%start CompilationUnit

%%

CompilationUnit
    : %empty
    | ClassDeclarations
    ;

ClassDeclarations
    : ClassDeclaration
    | ClassDeclarations ClassDeclaration
    ;

ClassDeclaration
    : "class" Identifier ClassBody
    ;

ClassBody
    : "{" "}"
    | "{" ClassBodyDeclarations "}"
    ;

ClassBodyDeclarations
    : ClassBodyDeclaration
    | ClassBodyDeclarations ClassBodyDeclaration
    ;

ClassBodyDeclaration
    : FieldDeclaration
    | MethodDeclaration
    ;

// Fields: "Shared" ones can be named in methods.
FieldDeclaration
    : Type VariableDeclaratorId ";"
    | Modifier Type VariableDeclaratorId ";"
    ;

Modifier
    : "Shared"
    ;

Type
    : SimpleName
    ;

SimpleName
    : Identifier
    ;

VariableDeclaratorId
    : Identifier
    ;

MethodDeclaration
    : MethodHeader MethodBody
    ;

MethodHeader
    : Type MethodDeclarator
    ;

MethodDeclarator
    : Identifier "(" ")"
    | Identifier "(" FormalParameterList ")"
    ;

FormalParameterList
    : FormalParameter
    | FormalParameterList "," FormalParameter
    ;

FormalParameter
    : Type VariableDeclaratorId
    ;

MethodBody
    : Block
    ;

// Statements.
Block
    : "{" "}"
    | "{" BlockStatements "}"
    ;

BlockStatements
    : BlockStatement
    | BlockStatements BlockStatement
    ;

BlockStatement
    : LocalVariableDeclarationStatement
    | Statement
    ;

LocalVariableDeclarationStatement
    : LocalVariableDeclaration ";"
    ;

LocalVariableDeclaration
    : Type VariableDeclarator
    ;

VariableDeclarator
    : VariableDeclaratorId
    | VariableDeclaratorId "=" Expression
    ;

Statement
    : Block
    | EmptyStatement
    | ExpressionStatement
    | IfThenStatement
    | IfThenElseStatement
    | WhileStatement
    | ForStatement
    | ReturnStatement
    ;

EmptyStatement
    : ";"
    ;

ExpressionStatement
    : StatementExpression ";"
    ;

StatementExpression
    : Assignment
    | PreIncrementExpression
    | PreDecrementExpression
    | PostIncrementExpression
    | PostDecrementExpression
    | MethodInvocation
    ;

// The bodies of if, else, while and for are blocks.
IfThenStatement
    : "if" "(" Expression ")" Block
    ;

IfThenElseStatement
    : "if" "(" Expression ")" Block "else" Block
    ;

WhileStatement
    : "while" "(" Expression ")" Block
    ;

ForStatement
    : "for" "(" ForInit ";" ForCondition ";" ForUpdate ")" Block
    ;

ForInit
    : %empty
    | LocalVariableDeclaration
    | StatementExpression
    ;

ForCondition
    : %empty
    | Expression
    ;

ForUpdate
    : %empty
    | StatementExpression
    ;

ReturnStatement
    : "return" ";"
    | "return" Expression ";"
    ;

// Assignments and calls are statements; the rest are expressions.
Assignment
    : SimpleName AssignmentOperator Expression
    ;

AssignmentOperator
    : "="
    | "+="
    | "-="
    | "*="
    | "/="
    | "%="
    ;

PreIncrementExpression
    : "++" SimpleName
    ;

PreDecrementExpression
    : "--" SimpleName
    ;

PostIncrementExpression
    : SimpleName "++"
    ;

PostDecrementExpression
    : SimpleName "--"
    ;

MethodInvocation
    : SimpleName "(" ")"
    | SimpleName "(" ArgumentList ")"
    ;

ArgumentList
    : Expression
    | ArgumentList "," Expression
    ;

Expression
    : ConditionalOrExpression
    ;

ConditionalOrExpression
    : ConditionalAndExpression
    | ConditionalOrExpression "||" ConditionalAndExpression
    ;

ConditionalAndExpression
    : EqualityExpression
    | ConditionalAndExpression "&&" EqualityExpression
    ;

EqualityExpression
    : RelationalExpression
    | EqualityExpression "==" RelationalExpression
    | EqualityExpression "!=" RelationalExpression
    ;

RelationalExpression
    : AdditiveExpression
    | RelationalExpression "<" AdditiveExpression
    | RelationalExpression ">" AdditiveExpression
    | RelationalExpression "<=" AdditiveExpression
    | RelationalExpression ">=" AdditiveExpression
    ;

AdditiveExpression
    : MultiplicativeExpression
    | AdditiveExpression "+" MultiplicativeExpression
    | AdditiveExpression "-" MultiplicativeExpression
    ;

MultiplicativeExpression
    : Primary
    | MultiplicativeExpression "*" Primary
    | MultiplicativeExpression "/" Primary
    | MultiplicativeExpression "%" Primary
    ;

Primary
    : PrimaryNoNewArray
    | SimpleName
    | DecimalIntegerLiteral
    | MethodInvocation
    ;

PrimaryNoNewArray
    : "(" Expression ")"
    ;

DecimalIntegerLiteral
    : StartWithNoZeroDecimalIntegerLiteral
    ;
